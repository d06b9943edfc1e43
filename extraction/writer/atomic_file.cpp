#include "extraction/writer/atomic_file.hpp"

#include "extraction/base/descriptor_handle.hpp"
#include "extraction/base/errors.hpp"
#include "extraction/extraction.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Linux can make a file without a name (O_TMPFILE) and give it one later through /proc.
#if defined(__linux__) && defined(O_TMPFILE)
#define SENTROVA_UNNAMED_FILES 1
#else
#define SENTROVA_UNNAMED_FILES 0
#endif

namespace extraction {
namespace {

[[noreturn]] void fail(const std::string& path, error_cause cause) {
    throw write_error(path, std::move(cause));
}

[[noreturn]] void fail(const std::string& path, int error_number) {
    fail(path, system_failure(error_number));
}

// A failure to make a new file in the path's folder: what is not allowed there is the folder.
[[noreturn]] void fail_in_folder(const std::string& path, const std::string& folder,
                                 int error_number) {
    if (kind_of(file_step::writing, system_failure(error_number)) == error_kind::no_permission)
        fail(path, {.code = cause::no_folder_permission, .detail = folder});
    fail(path, error_number);
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the user may not change the file. The mode bits are looked at besides access(), which
// lets the superuser write anything: a file that nobody may write counts as read-only for all.
bool is_read_only(const std::string& path, const struct stat& status) {
    return access(path.c_str(), W_OK) != 0 || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Fails unless `path` can take a new file: the mode of the file already there, if any.
std::optional<mode_t> check_output_path(const std::string& path, const std::string& folder) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            fail(path, {.code = cause::output_is_folder});
        if (!S_ISREG(status.st_mode))
            fail(path, {.code = cause::output_not_ordinary_file});
        if (is_read_only(path, status))
            fail(path, {.code = cause::output_read_only});
        return status.st_mode & 07777;
    }
    if (errno != ENOENT && errno != ENOTDIR)
        fail(path, errno);
    if (path.empty() || path.back() == '/')
        fail(path, {.code = cause::path_names_no_file});
    if (stat(folder.c_str(), &status) != 0) {
        const int error_number = errno;
        if (kind_of(file_step::writing, system_failure(error_number)) == error_kind::not_found)
            fail(path, {.code = cause::folder_missing, .detail = folder});
        fail(path, error_number);
    }
    if (!S_ISDIR(status.st_mode))
        fail(path, {.code = cause::not_a_folder, .detail = folder});
    return std::nullopt;
}

// A temporary name of the file, removed with its holder unless released: once the file is
// renamed to its path, the name is gone anyway.
class temporary_name {
public:
    temporary_name() = default;
    ~temporary_name() {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    temporary_name(const temporary_name&) = delete;
    temporary_name& operator=(const temporary_name&) = delete;

    void hold(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

// 0 once all that was written to `descriptor` is on the disk, else the errno of the failure.
int flush_to_disk(int descriptor) {
#ifdef F_FULLFSYNC
    // fsync() on macOS leaves the data in the drive's cache; F_FULLFSYNC does not (macOS's
    // fsync(2) and fcntl(2)). A file system that lacks it says so (SMB and NTFS with ENOTSUP,
    // WebDAV with EINVAL, ZFS with ENOTTY) and gets fsync(); any other failure, such as the
    // disk's EIO, stands.
    if (fcntl(descriptor, F_FULLFSYNC) == 0)
        return 0;
    if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY)
        return errno;
#endif
    return fsync(descriptor) == 0 ? 0 : errno;
}

// The file under its new name is only as lasting as the folder entry that names it. The file is
// complete by now, so a folder that cannot be flushed does not undo the save.
void flush_folder(const std::string& folder) {
    const descriptor_handle descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() >= 0)
        flush_to_disk(descriptor.get());
}

} // namespace

// Where possible the file has no name (Linux's O_TMPFILE), and the system drops it by itself if
// the process dies; otherwise it has a hidden temporary name, removed again when the file goes.
struct atomic_file::state {
    state(const std::string& output_path, temporary_file_kind kind)
        : path(output_path)
        , folder(folder_of(output_path)) {
        check_path(path, file_step::writing);
        replaced_mode = check_output_path(path, folder);
        if (kind != temporary_file_kind::unnamed_where_possible || !open_unnamed())
            open_named();
        if (replaced_mode && fchmod(file.get(), *replaced_mode) != 0)
            fail(path, errno);
    }

    void publish() {
        flush();
#if SENTROVA_UNNAMED_FILES
        if (!proc_path.empty()) {
            // A file already there is replaced by a rename, which is atomic; linking the file
            // over it is not possible.
            if (!replaced_mode && link_as(path)) {
                flush_folder(folder);
                return;
            }
            link_under_temporary_name();
        } else {
            close_descriptor();
        }
#else
        close_descriptor();
#endif
        if (rename(name.path().c_str(), path.c_str()) != 0)
            fail(path, errno);
        name.release();
        flush_folder(folder);
    }

    const std::string path;
    const std::string folder;
    std::optional<mode_t> replaced_mode; // the mode of the file to replace, if there is one
    std::random_device random;
    descriptor_handle file;
    temporary_name name; // while the file has a name to remove
#if SENTROVA_UNNAMED_FILES
    std::string proc_path; // the unnamed file's path through /proc, else empty
#endif

private:
    // False where the system or the file system has no unnamed files, or no /proc to name them
    // through.
    bool open_unnamed() {
#if SENTROVA_UNNAMED_FILES
        // Created with 0666 so that the umask (or a default ACL) gives it the permissions of any
        // other new file of the user.
        descriptor_handle unnamed(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (unnamed.get() < 0) {
            if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
                return false;
            fail_in_folder(path, folder, errno);
        }
        const std::string through_proc = "/proc/self/fd/" + std::to_string(unnamed.get());
        struct stat linked, own;
        if (stat(through_proc.c_str(), &linked) != 0 || fstat(unnamed.get(), &own) != 0 ||
            linked.st_dev != own.st_dev || linked.st_ino != own.st_ino)
            return false;
        file = std::move(unnamed);
        proc_path = through_proc;
        return true;
#else
        return false;
#endif
    }

    void open_named() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = temporary_path();
            const int descriptor =
                open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor >= 0) {
                file = descriptor_handle(descriptor);
                name.hold(std::move(candidate));
                return;
            }
            if (errno != EEXIST)
                break;
        }
        fail_in_folder(path, folder, errno);
    }

    std::string temporary_path() {
        return folder + "/.sentrova-" + std::to_string(random()) + ".tmp";
    }

#if SENTROVA_UNNAMED_FILES
    // Gives the unnamed file the name `name_path`; false when something is there already.
    bool link_as(const std::string& name_path) {
        if (linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name_path.c_str(), AT_SYMLINK_FOLLOW) ==
            0)
            return true;
        if (errno != EEXIST)
            fail_in_folder(path, folder, errno);
        return false;
    }

    void link_under_temporary_name() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = temporary_path();
            if (link_as(candidate)) {
                name.hold(std::move(candidate));
                return;
            }
        }
        fail_in_folder(path, folder, EEXIST);
    }
#endif

    void flush() {
        if (const int error_number = flush_to_disk(file.get()))
            fail(path, error_number);
    }

    void close_descriptor() {
        if (close(file.release()) != 0)
            fail(path, errno);
    }
};

atomic_file::atomic_file(const std::string& path, temporary_file_kind kind)
    : state_(std::make_unique<state>(path, kind)) {}

atomic_file::~atomic_file() = default;

int atomic_file::descriptor() const {
    return state_->file.get();
}

void atomic_file::publish() {
    state_->publish();
}

void check_output_is_not_input(const std::string& input_path, const std::string& output_path) {
    check_path(output_path, file_step::writing);
    // The input's path is taken as the system took it when the document was read.
    struct stat input, output;
    if (stat(output_path.c_str(), &output) != 0 || stat(input_path.c_str(), &input) != 0)
        return;
    if (input.st_dev == output.st_dev && input.st_ino == output.st_ino)
        fail(output_path, {.code = cause::is_the_input});
}

} // namespace extraction
