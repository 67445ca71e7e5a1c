/*
 * zem-convert — converts an image file between Zem's own format and the
 * field's exchange format, MRC2014, in either direction.
 *
 * The input may be of either kind: mrcFileKind tells which (-kind mrc2014|zem
 * forces it), and it is read with mrcFileRead or mrcFileReadMRC2014. The output kind is chosen with
 * -f: "mrc2014" (mrcFileWriteMRC2014) or "zem" (mrcFileWrite); without -f
 * the output is of the other kind than the input.
 *
 * The output is written to a temporary name in the output's folder and
 * renamed over the output only when complete, so no half-written file is
 * ever left under either name. Exit status 0 on success; 1 on any error,
 * with one line on standard error that names the file or the value (errors
 * of the library's readers and writers are the line they report).
 *
 * Options: -i In (essential), -o Out (essential), -f Format (mrc2014, zem),
 * -kind Kind (mrc2014, zem).
 */
#define _POSIX_C_SOURCE 200809L
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "mrcFileMRC2014.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct zemConvertInfo {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagFormat;
  char* Format;
  long flagKind;
  char* Kind;
} zemConvertInfo;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", zemConvertInfo, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", zemConvertInfo, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("f", "-f[ormat]", zemConvertInfo, Format, "other kind", 0, "OutputFormat",
                   ZemOptionText, "mrc2014|zem", NULL),
    ZEM_TOOL_VALUE("kind", "-kind", zemConvertInfo, Kind, "auto", 0, "InputKind",
                   ZemOptionText, "mrc2014|zem", NULL),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Converts an image file between Zem's own format and MRC2014.\n");
  fprintf(stderr, "The input may be of either kind. -f mrc2014 writes MRC2014 (pixel size\n");
  fprintf(stderr, "as cell / sampling, machine stamp, no tailers); -f zem writes Zem's own\n");
  fprintf(stderr, "format. Without -f the output is of the other kind than the input.\n");
  fprintf(stderr, "-kind mrc2014|zem reads the input as that kind, whatever its header says.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "converts an image file between Zem's own format and MRC2014, either way");

static const char* kMessage = "in zem-convert";

static void imageRelease(mrcImage* image) {
  mrcImageFree(image, kMessage);
  free(image->Tailer);
  free(image->SymmetryOperator);
}

/* The size the own writer gives the image's file. */
static long long ownFileSize(const mrcImage* image) {
  const long long block = image->Header.Cont.NSYMBT > 0 ? image->Header.Cont.NSYMBT : 0;
  return 1024LL + block + image->BytePerImage + 1024LL * image->numTailer;
}

/* A new empty file beside `path` with the permissions a new file gets;
 * its name is returned (to be freed), or NULL. */
static char* temporaryBeside(const char* path) {
  const size_t length = strlen(path);
  char* name = malloc(length + 16);
  mode_t mask;
  int fd;
  if (name == NULL) return NULL;
  snprintf(name, length + 16, "%s.tmp-XXXXXX", path);
  fd = mkstemp(name);
  if (fd < 0) {
    free(name);
    return NULL;
  }
  mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return name;
}

/* Writes `image` to `name`; 0 with errno kept when the system refused a
 * write (a full disk), or the file came out short. */
static int writeAs(mrcImage* image, const char* name, int mrc2014) {
  struct stat written;
  int ok, error;
  zemToolReportsCatch();
  errno = 0;
  ok = mrc2014 ? !mrcStatusIsError(mrcFileWriteMRC2014(image, name, kMessage, 0))
               : !mrcStatusIsError(mrcFileWrite(image, name, kMessage, 0));
  error = errno;
  zemToolReportsRelease();
  if (ok && !mrc2014 &&
      (stat(name, &written) != 0 || (long long)written.st_size != ownFileSize(image))) {
    ok = 0;
  }
  errno = error;
  return ok;
}

/* The cause of a failed write, for the one line naming the output. */
static const char* writeCause(int error, const char* folderOf) {
  struct statvfs fs;
  if (error == ENOSPC || (statvfs(folderOf, &fs) == 0 && fs.f_bavail == 0)) return strerror(ENOSPC);
  return error != 0 ? strerror(error) : "the file came out short";
}

/* Converts info->In into info->Out; returns the exit status. */
static int convert(const zemConvertInfo* info) {
  mrcImage image;
  mrcFileKindType kind;
  char* temporary;
  int mrc2014, ok;

  kind = zemToolImageKind(info->In);
  if (kind == mrcFileKindNone) {
    fprintf(stderr, "zem-convert: %s: cannot be read as an image file\n", info->In);
    return 1;
  }
  if (info->Kind != NULL && strcmp(info->Kind, "mrc2014") == 0) {
    kind = mrcFileKindMRC2014;
  } else if (info->Kind != NULL && strcmp(info->Kind, "zem") == 0) {
    kind = mrcFileKindOwn;
  } else if (info->Kind != NULL) {
    fprintf(stderr, "zem-convert: -kind must be mrc2014 or zem: %s\n", info->Kind);
    return 1;
  }
  /* The shared reader reads the input as the kind chosen here. */
  zemToolImageKindSet(kind);
  if (info->Format == NULL) {
    mrc2014 = kind == mrcFileKindOwn;
  } else if (strcmp(info->Format, "mrc2014") == 0) {
    mrc2014 = 1;
  } else if (strcmp(info->Format, "zem") == 0) {
    mrc2014 = 0;
  } else {
    fprintf(stderr, "zem-convert: not supported format: %s (mrc2014 or zem)\n", info->Format);
    return 1;
  }

  /* The header's sizes against the file before anything is allocated; the
   * file opened once by zemToolInputCheck. */
  zemToolImageRead(&image, info->In);

  temporary = temporaryBeside(info->Out);
  if (temporary == NULL) {
    fprintf(stderr, "zem-convert: %s: cannot create a file in its folder\n", info->Out);
    imageRelease(&image);
    return 1;
  }
  ok = writeAs(&image, temporary, mrc2014);
  if (!ok) {
    const int error = errno;
    char folder[4096];
    const char* slash = strrchr(info->Out, '/');
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - info->Out) + 1 : 1,
             slash ? info->Out : ".");
    remove(temporary);
    zemToolFail("cannot write %s: %s", info->Out, writeCause(error, folder));
  }
  if (rename(temporary, info->Out) != 0) {
    fprintf(stderr, "zem-convert: %s: cannot be replaced: %s\n", info->Out, strerror(errno));
    ok = 0;
  }
  if (!ok) remove(temporary);
  imageRelease(&image);
  free(temporary);
  return ok ? 0 : 1;
}

int main(int argc, char* argv[]) {
  zemConvertInfo info;
  int status;

  zemToolOptions(&kProgram, &info, argc, argv);
  /* One regular file, opened once: its kind and its pixels come from the
   * same open file. The output never replaces the input. */
  zemToolInputCheck(info.In);
  zemToolOutputNotInput(info.Out, (const char* const*)&info.In, 1);
  status = convert(&info);
  free(info.In);
  free(info.Out);
  free(info.Format);
  free(info.Kind);
  return status;
}
