/* A C program that uses the installed library through zem.h only. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zem.h"

int main(void) {
  char* word = stringGetNthWord("alpha, beta", 2, " ,");
  if (word == NULL || strcmp(word, "beta") != 0) return 1;
  free(word);
  unsigned char* block = memoryAllocate(64, "in client");
  for (int i = 0; i < 64; ++i) {
    if (block[i] != 0) return 2;
  }
  free(block);
  if (sizeof(mrcImageHeader) != 1024 || sizeof(mrcImageTailer) != 1024) return 3;
  printf("client ok\n");
  return 0;
}
