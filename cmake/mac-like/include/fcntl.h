/* glibc's <fcntl.h> with macOS's F_FULLFSYNC, which full_fsync.c answers: the mac-like preset
 * links every program with --wrap=fcntl. */
#include_next <fcntl.h>

#ifndef F_FULLFSYNC
#define F_FULLFSYNC 51 /* its value on macOS, a command Linux does not have */

/* Only the imitation can stage a failing disk. The tests start a new record, in which each
 * F_FULLFSYNC fails with the errno given (0 for none), and ask how many F_FULLFSYNC calls since
 * reached the file or folder with the given device and inode number. */
#define SENTROVA_IMITATED_FULL_FSYNC 1
#ifdef __cplusplus
extern "C" {
#endif
void imitated_full_fsync_begin(int error_number);
int imitated_full_fsyncs_of(unsigned long long device, unsigned long long inode);
#ifdef __cplusplus
}
#endif
#endif
