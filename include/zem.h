/*
 * zem.h — everything of the Zem library in one include.
 */
#ifndef ZEM_H
#define ZEM_H

#include "zemUtil.h"

#endif /* ZEM_H */
