/* A C program that uses the installed library through zem.h only: one call
 * or more into every family, so that the C interface, the headers and the
 * link line are all proven real. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zem.h"

static int fail(const char* what) {
  fprintf(stderr, "client: %s\n", what);
  return 1;
}

int main(void) {
  char* word = stringGetNthWord("alpha, beta", 2, " ,");
  if (word == NULL || strcmp(word, "beta") != 0) return fail("words");
  free(word);

  /* Images: create, write pixels, accumulate, write and read a file. */
  mrcImage a, sum, back;
  memset(&a, 0, sizeof a);
  a.Header.Cont.N.x = 4;
  a.Header.Cont.N.y = 3;
  a.Header.Cont.N.z = 1;
  a.Header.Cont.Mode = 2;
  mrcInit(&a, NULL);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) mrcPixelDataSet(&a, (float)x, (float)y, 0.0f, x + 10.0 * y, mrcPixelRePart);
  long counter = 0; /* the first addition creates the accumulator */
  lmrcImageAdd(&sum, &a, &counter);
  lmrcImageAdd(&sum, &a, &counter);
  double v;
  mrcPixelDataGet(&sum, 3.0f, 2.0f, 0.0f, &v, mrcPixelRePart, mrcPixelHowNearest);
  if (counter != 2 || v != 46.0) return fail("image arithmetic");
  const char* path = "zem-client.mrc";
  mrcFileWrite(&sum, path, "in client", 0);
  memset(&back, 0, sizeof back);
  mrcFileRead(&back, path, "in client", 0);
  remove(path);
  if (back.Header.Cont.N.x != 4 || back.ImageFloatImage[11] != 46.0f || back.Header.Cont.AMax != 46.0f)
    return fail("image files");

  /* Statistics over image sets: two images of 3 and 5 give a variance of 2;
   * I_x(1, 1) = x. */
  mrcImage pair[2];
  for (int k = 0; k < 2; ++k) {
    memset(&pair[k], 0, sizeof pair[k]);
    pair[k].Header.Cont = a.Header.Cont;
    mrcInit(&pair[k], NULL);
    mrcPixelDataSet(&pair[k], 1.0f, 1.0f, 0.0f, 3.0 + 2.0 * k, mrcPixelRePart);
  }
  lmrcImagesStatDataGetInfo stat;
  memset(&stat, 0, sizeof stat);
  stat.flagVar = 1;
  lmrcImagesStatDataGet(&stat, pair, 2, 0);
  mrcPixelDataGet(&stat.Var, 1.0f, 1.0f, 0.0f, &v, mrcPixelRePart, mrcPixelHowNearest);
  if (v != 2.0 || fabs(betai(1.0f, 1.0f, 0.25f) - 0.25) > 1e-12) return fail("image-set statistics");
  mrcImageFree(&stat.Var, "");
  mrcImageFree(&pair[0], "");
  mrcImageFree(&pair[1], "");
  /* Rotation: half a turn of the 4 x 3 image puts pixel (0, 0) at (3, 2);
   * the same through an Euler-angle matrix in 3-D. */
  mrcImage turned, turned3D;
  memset(&turned, 0, sizeof turned);
  memset(&turned3D, 0, sizeof turned3D);
  lmrcImageRotation2D(&turned, &a, 3.14159265358979, mrcPixelHowNearest);
  mrcPixelDataGet(&turned, 3.0f, 2.0f, 0.0f, &v, mrcPixelRePart, mrcPixelHowNearest);
  if (v != 0.0 || turned.ImageFloatImage[0] != 23.0f) return fail("rotation 2-D");
  Matrix3D mat;
  matrix3DRotationAntiSetFollowingEulerAngle(mat, "ZOYR", 3.14159265f, 0.0f, 0.0f, 1);
  lmrcImageRotation3DFollowingMatrix3D(&turned3D, &a, mat, mrcPixelHowNearest, 0x10);
  if (turned3D.ImageFloatImage[0] != 23.0f) return fail("rotation 3-D");
  mrcImageFree(&turned, "");
  mrcImageFree(&turned3D, "");

  mrcImageFree(&a, "");
  mrcImageFree(&sum, "");
  mrcImageFree(&back, "");

  /* Vectors. */
  floatVector* f = floatVectorInit(NULL, 3);
  f->data[0] = 3.0f;
  f->data[1] = 4.0f;
  if (fabs(lfloatVectorLength(f) - 5.0) > 1e-12) return fail("vectors");
  floatVectorFree(f);
  free(f);

  /* CTF: the relativistic wavelength at 300 kV is 0.019687 A. */
  if (fabs(ctfElectronWavelength(300.0) - 0.019687) > 1e-6) return fail("ctf");

  /* Fourier: an impulse transforms to ones; its radial spectrum has one
   * ring per step; a CTF observation keeps the image's size and mode. */
  mrcImage impulse, ft, observed;
  memset(&impulse, 0, sizeof impulse);
  memset(&ft, 0, sizeof ft);
  memset(&observed, 0, sizeof observed);
  impulse.Header.Cont.N.x = 8;
  impulse.Header.Cont.N.y = 8;
  impulse.Header.Cont.N.z = 1;
  impulse.Header.Cont.Mode = 2;
  impulse.Header.Cont.Length.x = impulse.Header.Cont.Length.y = impulse.Header.Cont.Length.z = 1.0f;
  mrcInit(&impulse, NULL);
  mrcPixelDataSet(&impulse, 0.0f, 0.0f, 0.0f, 1.0, mrcPixelRePart);
  lmrcImageFFT(&ft, &impulse, 0);
  mrcPixelDataGet(&ft, 3.0f, -2.0f, 0.0f, &v, mrcPixelRePart, mrcPixelHowNearest);
  if (ft.Header.Cont.Mode != 4 || v != 1.0) return fail("fourier transform");
  lmrcImageFourierPowerSpectrumInfo rings = {1.0, 1.0, 0.0};
  mrcImageFourierPowerSpectrum spectrum = lmrcImageFourierPowerSpectrumMakeSpectrum(&ft, &rings);
  if (spectrum.n < 4 || spectrum.h == NULL || fabs(spectrum.h[0] - 64.0) > 1e-9) return fail("spectrum");
  lmrcImageFourierPowerSpectrumDeleteSpectrum(spectrum);
  ctfInfo ctf;
  memset(&ctf, 0, sizeof ctf);
  ctf.kV = 300.0f;
  ctf.defocus = 10000.0f;
  lmrcImageCTFObservation(&observed, &impulse, &ctf, 0x10);
  if (observed.Header.Cont.Mode != 2 || observed.Header.Cont.N.x != 8) return fail("ctf observation");
  mrcImageFree(&impulse, "");
  mrcImageFree(&ft, "");
  mrcImageFree(&observed, "");

  /* Contours of a 2 x 2 x 1 map with one value above the level. */
  double values[4] = {0, 0, 0, 1};
  contourMap map;
  memset(&map, 0, sizeof map);
  map.data = values;
  map.x.n = 2;
  map.y.n = 2;
  map.z.n = 1;
  map.x.delta = map.y.delta = map.z.delta = 1.0;
  contour c;
  memset(&c, 0, sizeof c);
  createContour(&c, 2, 0.5, map);
  /* One slice (the record counts slices less one), one closed line. */
  if (c.count != 0 || c.first == NULL || c.first->count != 1) return fail("contour");
  contourFree(&c);

  /* Sinogram of a 6 x 6 image in quarter turns; the score of its
   * projection against itself. */
  mrcImage img, sino;
  memset(&img, 0, sizeof img);
  memset(&sino, 0, sizeof sino);
  img.Header.Cont.N.x = img.Header.Cont.N.y = 6;
  img.Header.Cont.N.z = 1;
  img.Header.Cont.Mode = 2;
  img.Header.Cont.Length.x = img.Header.Cont.Length.y = 1.0f;
  mrcInit(&img, NULL);
  mrcPixelDataSet(&img, 3.0f, 2.0f, 0.0f, 5.0, mrcPixelRePart);
  mrcPixelDataSet(&img, 4.0f, 2.0f, 0.0f, 7.0, mrcPixelRePart);
  lmrcImageSinogramCreate0(&sino, &img, 6.283185307179586 / 4.0, 0);
  if (sino.Header.Cont.N.y != 4 || sino.Header.Cont.Mode != 6) return fail("sinogram");
  mrcImage line;
  memset(&line, 0, sizeof line);
  lmrcImageXProjection(&line, &img);
  if (fabs(lmrcImageOneLineSinogramCorrelationAdditionalWeight(&line, &line, 2) - 1.0) > 1e-12)
    return fail("common lines");
  mrcImageFree(&line, "");
  mrcImageFree(&sino, "");
  mrcImageFree(&img, "");

  /* Imaging plate: releasing an empty record is harmless. */
  largeIP ip;
  memset(&ip, 0, sizeof ip);
  largeIPFree(&ip);

  /* Montage and split: two 2 x 2 images side by side, cut apart again. */
  mrcImage tiles[2], montage;
  for (int i = 0; i < 2; ++i) {
    memset(&tiles[i], 0, sizeof tiles[i]);
    tiles[i].Header.Cont.N.x = tiles[i].Header.Cont.N.y = 2;
    tiles[i].Header.Cont.N.z = 1;
    tiles[i].Header.Cont.Mode = 2;
    mrcInit(&tiles[i], NULL);
    tiles[i].ImageFloatImage[3] = 1.0f + i;
  }
  lmrcImageMontageInfo layout;
  memset(&layout, 0, sizeof layout);
  layout.PadMode = lmrcImagePadModeByValue;
  layout.PadInfo.Width = layout.PadInfo.Height = 2;
  layout.nx = 2;
  layout.ny = 1;
  memset(&montage, 0, sizeof montage);
  lmrcImageMontageCreate(&montage, tiles, 2, layout, 0);
  lmrcImageSplitInfo split;
  memset(&split, 0, sizeof split);
  split.Size.x = split.Size.y = 2;
  split.filename = "tile";
  split.suffix = "%d-%d-%d";
  lmrcImageSplit(&montage, &split, 0);
  if (split.N != 2 || split.Out[1].ImageFloatImage[3] != 2.0f || strcmp(split.FileName[1], "tile.1-0-0") != 0)
    return fail("montage and split");
  for (int i = 0; i < 2; ++i) {
    mrcImageFree(&tiles[i], "");
    mrcImageFree(&split.Out[i], "");
    free(split.FileName[i]);
  }
  free(split.Out);
  free(split.FileName);
  mrcImageFree(&montage, "");
  char mode4[4];
  stringCopy(mode4, "ZXZEXTRA", 4);
  if (memcmp(mode4, "ZXZE", 4) != 0) return fail("stringCopy");

  printf("client ok\n");
  return 0;
}
