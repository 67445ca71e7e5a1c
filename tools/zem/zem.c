/*
 * zem — the front of the tool suite. Without arguments (or with -h) it lists
 * the tools with a one-line summary each; `zem <verb> args...` runs
 * `zem-<verb> args...`, taken from the folder zem itself lives in, else
 * from PATH. The tool's exit status is zem's.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zemToolTable.h"

static void list(FILE* out) {
  const struct zemToolEntry* t;
  fprintf(out, "Usage: zem <verb> [options...]   runs zem-<verb>; zem-<verb> -h shows its options\n");
  fprintf(out, "Tools:\n");
  for (t = kTools; t->verb != NULL; t++) fprintf(out, "  %-12s %s\n", t->verb, t->summary);
}

/* The folder of this executable, or "" when it cannot be found. */
static void ownFolder(const char* argv0, char* folder, size_t size) {
  ssize_t n = readlink("/proc/self/exe", folder, size - 1);
  char* slash;
  if (n > 0) {
    folder[n] = '\0';
  } else if (argv0 != NULL && strchr(argv0, '/') != NULL && strlen(argv0) < size) {
    strcpy(folder, argv0);
  } else {
    folder[0] = '\0';
    return;
  }
  slash = strrchr(folder, '/');
  if (slash != NULL) *slash = '\0';
}

int main(int argc, char* argv[]) {
  const struct zemToolEntry* t;
  char folder[PATH_MAX];
  char path[PATH_MAX + 64];
  char name[64];
  if (argc < 2 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) {
    list(stdout);
    return 0;
  }
  for (t = kTools; t->verb != NULL; t++) {
    if (strcmp(t->verb, argv[1]) == 0) break;
  }
  if (t->verb == NULL) {
    fprintf(stderr, "zem: no tool named %s (zem -h lists them)\n", argv[1]);
    return 1;
  }
  snprintf(name, sizeof name, "zem-%s", t->verb);
  argv[1] = name;
  ownFolder(argv[0], folder, sizeof folder);
  if (folder[0] != '\0') {
    snprintf(path, sizeof path, "%s/%s", folder, name);
    if (access(path, X_OK) == 0) {
      execv(path, argv + 1);
    }
  }
  execvp(name, argv + 1);
  fprintf(stderr, "zem: cannot run %s: %s\n", name, strerror(errno));
  return 1;
}
