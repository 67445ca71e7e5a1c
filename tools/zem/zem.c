/*
 * zem — the front of the tool suite. Without arguments (or with -h) it lists
 * the tools with a one-line summary each, the line each tool gives for
 * `zem-<verb> --summary` (from its own program record, so the list cannot
 * drift from the tools); `zem <verb> args...` runs `zem-<verb> args...`,
 * taken from the folder zem itself lives in, else from PATH. The tool's exit
 * status is zem's.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zemToolTable.h"

extern char** environ;

static void ownFolder(const char* argv0, char* folder, size_t size);

/* Starts zem-<verb> --summary (from zem's own folder, else from PATH) with
 * its standard output on a pipe; returns the pipe's reading end and the
 * process in *pid, or -1 when it cannot be started. */
static int summaryStart(const char* folder, const char* verb, pid_t* pid) {
  char path[PATH_MAX + 64];
  char name[64];
  char* args[3];
  int fds[2];
  posix_spawn_file_actions_t actions;
  snprintf(name, sizeof name, "zem-%s", verb);
  snprintf(path, sizeof path, "%s/%s", folder, name);
  args[0] = name;
  args[1] = (char*)"--summary";
  args[2] = NULL;
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (folder[0] == '\0' || access(path, X_OK) != 0 ||
      posix_spawn(pid, path, &actions, NULL, args, environ) != 0) {
    if (posix_spawnp(pid, name, &actions, NULL, args, environ) != 0) *pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (*pid <= 0) {
    close(fds[0]);
    return -1;
  }
  return fds[0];
}

/* The first line the tool wrote on `fd` ("" when none), then waits for it. */
static void summaryRead(int fd, pid_t pid, char* line, size_t size) {
  size_t used = 0;
  ssize_t n;
  int status;
  line[0] = '\0';
  if (fd < 0) return;
  while (used + 1 < size && (n = read(fd, line + used, size - 1 - used)) > 0) used += (size_t)n;
  close(fd);
  line[used] = '\0';
  line[strcspn(line, "\n")] = '\0';
  waitpid(pid, &status, 0);
}

/* Every tool is asked at once, then the answers are read in order. */
static void list(FILE* out, const char* argv0) {
  enum { kMaxVerbs = 256 };
  char folder[PATH_MAX];
  char summary[512];
  int fds[kMaxVerbs];
  pid_t pids[kMaxVerbs];
  size_t i, count = 0;
  ownFolder(argv0, folder, sizeof folder);
  while (kVerbs[count] != NULL && count < kMaxVerbs) {
    fds[count] = summaryStart(folder, kVerbs[count], &pids[count]);
    count++;
  }
  fprintf(out, "Usage: zem <verb> [options...]   runs zem-<verb>; zem-<verb> -h shows its options\n");
  fprintf(out, "Tools:\n");
  for (i = 0; i < count; i++) {
    summaryRead(fds[i], pids[i], summary, sizeof summary);
    fprintf(out, "  %-12s %s\n", kVerbs[i], summary[0] != '\0' ? summary : "(cannot be run)");
  }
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
  const char* const* t;
  char folder[PATH_MAX];
  char path[PATH_MAX + 64];
  char name[64];
  if (argc < 2 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) {
    list(stdout, argv[0]);
    return 0;
  }
  for (t = kVerbs; *t != NULL; t++) {
    if (strcmp(*t, argv[1]) == 0) break;
  }
  if (*t == NULL) {
    fprintf(stderr, "zem: no tool named %s (zem -h lists them)\n", argv[1]);
    return 1;
  }
  snprintf(name, sizeof name, "zem-%s", *t);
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
