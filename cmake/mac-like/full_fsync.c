/* macOS's F_FULLFSYNC on Linux, for the mac-like preset, which links every program with
 * --wrap=fcntl: each fcntl() of our code comes here and goes on to glibc's unless it asks for
 * F_FULLFSYNC. That asks the drive to write out its cache (fcntl(2) of macOS), which Linux's
 * fsync() does by itself, so fsync() serves it, unless the tests stage a failure. */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

int __real_fcntl(int descriptor, int command, ...);

static int staged_failure;

struct flushed_file {
    unsigned long long device, inode;
};
static struct flushed_file flushed[4096];
static unsigned flushed_count;

void imitated_full_fsync_begin(int error_number) {
    staged_failure = error_number;
    flushed_count = 0;
}

int imitated_full_fsyncs_of(unsigned long long device, unsigned long long inode) {
    int count = 0;
    for (unsigned i = 0; i < flushed_count; ++i)
        count += flushed[i].device == device && flushed[i].inode == inode;
    return count;
}

static int full_fsync(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return -1;
    if (flushed_count < sizeof flushed / sizeof flushed[0])
        flushed[flushed_count++] = (struct flushed_file){status.st_dev, status.st_ino};
    if (staged_failure != 0) {
        errno = staged_failure;
        return -1;
    }
    return fsync(descriptor);
}

/* As glibc's own fcntl(), the third argument is read as a pointer whatever the command. */
int __wrap_fcntl(int descriptor, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (command == F_FULLFSYNC)
        return full_fsync(descriptor);
    return __real_fcntl(descriptor, command, argument);
}
