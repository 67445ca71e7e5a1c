/*
 * zemProgress.h — progress of long library operations, for programs that
 * show it (the zem tools do, on a terminal).
 *
 * A long operation (3-D rotation, a large magnitude spectrum) counts its
 * steps: sections, slabs or rows. With a hook set, the library calls it as
 * steps are done, hook(what, done, total, data), where `what` names the
 * steps ("rotating sections"), 1 <= done <= total, and done reaches total
 * once the operation is complete. The library never prints progress
 * itself; without a hook (the default) nothing is counted or called.
 *
 * The hook is called from one thread at a time only: from the calling
 * thread, or inside a parallel region from its master thread (the count it
 * is given covers the steps of every thread). It must not call back into
 * the library. Results do not depend on whether a hook is set.
 */
#ifndef ZEM_PROGRESS_H
#define ZEM_PROGRESS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*zemProgressHook)(const char* what, long done, long total, void* data);

/* Sets the process's hook and the `data` handed to it (NULL: none). */
void zemProgressHookSet(zemProgressHook hook, void* data);

/* Non-zero when a hook is set. */
int zemProgressActive(void);

/* Hands a count to the hook, if one is set (for the library's operations;
 * called as zemProgressHookSet describes). */
void zemProgressReport(const char* what, long done, long total);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_PROGRESS_H */
