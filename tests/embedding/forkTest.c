/* A program that forks after parallel operations: the child runs the same
 * operations and must complete with the parent's results, bit for bit.
 * Written in C, as an embedding program would be. Each child has 30 seconds
 * before an alarm ends it, so a child stuck waiting for the parent's
 * threads fails the test instead of hanging it. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zem.h"

enum { kSide = 256, kSetSize = 3 };

/* The input: values differ everywhere, so any misplaced pixel shows. */
static void makeInput(mrcImage* img, int seed) {
  memset(img, 0, sizeof *img);
  img->Header.Cont.N.x = kSide;
  img->Header.Cont.N.y = kSide;
  img->Header.Cont.N.z = 1;
  img->Header.Cont.Mode = mrcFloatImage;
  img->Header.Cont.Length.x = img->Header.Cont.Length.y = img->Header.Cont.Length.z = 1.0f;
  mrcInit(img, NULL);
  for (long i = 0; i < (long)kSide * kSide; ++i)
    img->ImageFloatImage[i] = (float)((i * 7919 + seed * 104729) % 1013) / 97.0f;
}

static void rotation(mrcImage* out, mrcImage* in) {
  lmrcImageRotation2D(out, in, 0.3, mrcPixelHowCubicConv);
}

static void bilateral(mrcImage* out, mrcImage* in) {
  lmrcImageBilateralFilterInfo info;
  memset(&info, 0, sizeof info);
  info.SigmaSpace.x = info.SigmaSpace.y = info.SigmaSpace.z = 1.5f;
  info.SigmaDensity = 2.0f;
  lmrcImageBilateralFilter(out, in, info);
}

/* 256 x 256 samples: the transform runs on FFTW's threads too. */
static void transform(mrcImage* out, mrcImage* in) { lmrcImageFFT(out, in, 0); }

static void ftest(mrcImage* out, mrcImage* in) {
  (void)in;
  mrcImage first[kSetSize], second[kSetSize], value;
  for (int k = 0; k < kSetSize; ++k) {
    makeInput(&first[k], k);
    makeInput(&second[k], 10 + 3 * k);
  }
  memset(&value, 0, sizeof value);
  lmrcImagesFTest(out, &value, first, kSetSize, second, kSetSize, 0);
  for (int k = 0; k < kSetSize; ++k) {
    mrcImageRelease(&first[k]);
    mrcImageRelease(&second[k]);
  }
  mrcImageRelease(&value);
}

typedef struct {
  const char* name;
  void (*run)(mrcImage* out, mrcImage* in);
} Operation;

static const Operation kOperations[] = {
    {"rotation", rotation}, {"bilateral filter", bilateral}, {"transform", transform}, {"F-test", ftest}};
enum { kCount = sizeof kOperations / sizeof kOperations[0] };

static int sameImage(const mrcImage* a, const mrcImage* b) {
  return a->BytePerImage == b->BytePerImage && a->Image != NULL && b->Image != NULL &&
         memcmp(a->Image, b->Image, (size_t)a->BytePerImage) == 0;
}

/* In the child: the budget is one thread, a request cannot raise it after
 * the parent's team, and every operation gives the parent's pixels.
 * Returns the exit status of the child. */
static int child(mrcImage* in, const mrcImage* parentResults) {
  alarm(30);
  if (zemThreads() != 1) return 3;
  if (zemSetThreads(2) != 1) return 4;
  for (int k = 0; k < kCount; ++k) {
    mrcImage out;
    memset(&out, 0xab, sizeof out); /* garbage, as an uninitialised record */
    kOperations[k].run(&out, in);
    const int same = sameImage(&out, &parentResults[k]);
    mrcImageRelease(&out);
    if (!same) return 10 + k;
  }
  return 0;
}

int main(void) {
  if (zemSetThreads(2) != 2 || zemThreads() != 2) {
    fprintf(stderr, "fork test: the thread budget is not 2\n");
    return 1;
  }
  mrcImage in, results[kCount];
  makeInput(&in, 1);
  for (int k = 0; k < kCount; ++k) {
    memset(&results[k], 0, sizeof results[k]);
    kOperations[k].run(&results[k], &in);
  }

  fflush(NULL);
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork test: fork");
    return 1;
  }
  if (pid == 0) _exit(child(&in, results));

  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    perror("fork test: waitpid");
    return 1;
  }
  int failed = 0;
  if (WIFSIGNALED(status)) {
    fprintf(stderr, "fork test: the child ended by signal %d%s\n", WTERMSIG(status),
            WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
    failed = 1;
  } else if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) {
    fprintf(stderr, "fork test: the child's thread budget is not 1\n");
    failed = 1;
  } else if (WEXITSTATUS(status) >= 10) {
    fprintf(stderr, "fork test: %s differs in the child\n", kOperations[WEXITSTATUS(status) - 10].name);
    failed = 1;
  } else if (WEXITSTATUS(status) != 0) {
    fprintf(stderr, "fork test: the child exited with status %d\n", WEXITSTATUS(status));
    failed = 1;
  }
  /* The parent keeps its budget and its threads. */
  if (zemThreads() != 2) {
    fprintf(stderr, "fork test: the parent lost its thread budget\n");
    failed = 1;
  }
  for (int k = 0; k < kCount; ++k) mrcImageRelease(&results[k]);
  mrcImageRelease(&in);
  if (!failed) printf("fork test passed\n");
  return failed;
}
