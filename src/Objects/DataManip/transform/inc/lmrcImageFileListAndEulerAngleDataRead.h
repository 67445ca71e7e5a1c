/*
 * lmrcImageFileListAndEulerAngleDataRead.h — gathers a list of 2-D
 * projection images into one 3-D stack (plane z holds image z) and gives
 * the stack one tailer per image with that image's Euler angles, read from
 * an angle list. The orientation search takes its projections and their
 * current angles from this one image.
 *
 *   FILE* angles = fileOpen("angles.txt", "r");
 *   mrcImage stack;
 *   lmrcImageFileListAndEulerAngleDataRead(&stack, names, count, angles, 0);
 *   ... stack.Tailer[i].Cont.Rot1 ...
 *   mrcImageFree(&stack, ""); free(stack.Tailer);
 *
 * Angle list: text, one line per image in the order of the image list;
 * only the first `number` lines are read, from the start of the file
 * whatever the stream's position (it is rewound), and the stream is left
 * after line `number`. Words are separated by any run of blanks, tabs and
 * commas:
 *   word 1        any word (not read)
 *   word 2        Euler-angle convention, e.g. YOYS; at most its first 4
 *                 characters are kept (no NUL when it has 4 or more)
 *   words 3 .. 5  the three angles in degrees (decimal numbers; text that
 *                 is not a number reads as 0)
 * e.g. "p001 YOYS 10 20 30" or "p001,YOYS, 10,20,30".
 *
 * Stack: an empty record `out` is made with
 *   N.x, N.y     the largest N.x and N.y of the images
 *   N.z          number
 *   Mode         6 (32-bit float)
 *   Length.x, .y the smallest Length.x and Length.y of the images, each
 *                starting from 1000000.0
 *   Length.z     1.0
 * and every other header field from the default header
 * (mrcDefaultHeaderValueSet). Plane z holds plane 0 of image z, each pixel
 * converted to float from its real part (exactly the pixel at every whole
 * position). Images of different sizes are each centred in the stack's
 * N.x x N.y: image z lies from (floor((N.x - its N.x) / 2),
 * floor((N.y - its N.y) / 2)), and the rest of its plane is 0. An image
 * that could not be read (reported by mrcFileRead) leaves its plane 0.
 *
 * Tailers: numTailer = number, Tailer a new zero-filled array (memoryAllocate)
 * of `number` tailers; tailer i has Code 0, Mode 0, Mirror 0, EulerAngleMode
 * word 2 of line i and Rot1, Rot2, Rot3 words 3, 4, 5 times pi / 180 in
 * single precision (radians). The caller releases the pixels with
 * mrcImageFree and the tailer array with free.
 *
 * Everything the angle list must give is checked before any image is read
 * or `out` is touched. Failures (one line on standard error, exit status 1):
 *   "Not supported number of images in lmrcImageFileListAndEulerAngleDataRead: %d\n"
 *        number below 1
 *   "Angle list ends before line %d of %d in lmrcImageFileListAndEulerAngleDataRead\n"
 *        fewer lines than images (the missing line, then number)
 *   "Angle list line %d has fewer than five words in lmrcImageFileListAndEulerAngleDataRead: %s\n"
 *        (the line number from 1, then the line)
 * Errors reading an image are reported by mrcFileRead, which goes on.
 * `mode` is not used.
 */
#ifndef ZEM_LMRC_IMAGE_FILE_LIST_AND_EULER_ANGLE_DATA_READ_H
#define ZEM_LMRC_IMAGE_FILE_LIST_AND_EULER_ANGLE_DATA_READ_H

#include <stdio.h>

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the `number` images named in `filename` into the stack `out` and
 * their angles from the angle list `fptInfo` (see above). */
void lmrcImageFileListAndEulerAngleDataRead(mrcImage* out, char** filename, int number,
                                            FILE* fptInfo, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_FILE_LIST_AND_EULER_ANGLE_DATA_READ_H */
