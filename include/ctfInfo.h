/* ctfInfo.h — CTF parameters, evaluator and correction weights (being written). */
#ifndef ZEM_CTF_INFO_H
#define ZEM_CTF_INFO_H
#endif
