/* zemVector.h — numeric vectors and spline tables (being written). */
#ifndef ZEM_VECTOR_H
#define ZEM_VECTOR_H
#endif
