/* lmrcImageArithmetic.h — pixel-wise image arithmetic (being written). */
#ifndef ZEM_LMRC_IMAGE_ARITHMETIC_H
#define ZEM_LMRC_IMAGE_ARITHMETIC_H
#endif
