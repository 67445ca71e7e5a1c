// The stored value of a record's MTFMode as a plain int. A record filled by
// C code may hold any 32-bit value there; reading it through the C++ enum
// type would be undefined for values outside the enumeration, so the bytes
// are read as an int instead.
#ifndef ZEM_CTF_INFO_MTF_MODE_VALUE_H
#define ZEM_CTF_INFO_MTF_MODE_VALUE_H

#include "ctfInfo.h"

#include <cstring>

static_assert(sizeof(ctfInfoMTFMode) == sizeof(int), "MTFMode is a 32-bit field");

inline int ctfInfoMTFModeValue(const ctfInfo& ctf) {
  int value;
  std::memcpy(&value, &ctf.MTFMode, sizeof value);
  return value;
}

#endif
