/* largeIP.h — large imaging-plate reader (being written). */
#ifndef ZEM_LARGE_IP_H
#define ZEM_LARGE_IP_H
#endif
