/* contour.h — contour line extraction (being written). */
#ifndef ZEM_CONTOUR_H
#define ZEM_CONTOUR_H
#endif
