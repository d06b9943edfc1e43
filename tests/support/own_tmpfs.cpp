#include "own_tmpfs.hpp"

#include "test_support.hpp"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace test_support {
namespace {

// A small tmpfs is a real disk that fills up, or that is read-only, but only the superuser may
// mount one. Any user may, though, in a user and mount namespace of their own, where Linux
// allows those (as it does by default): there the user is the superuser of nothing but the
// namespace. A child process makes one, mounts the tmpfs and runs the test's scenario;
// the tmpfs goes with the child, whatever becomes of it. The superuser needs a mount namespace
// alone, which Linux grants also where it refuses a user namespace (in a chroot, for one).

#ifdef __linux__
bool write_text(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

bool enter_own_mount_namespace() {
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (user == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return false;
        // Private mounts keep the tmpfs out of every other namespace. In a chroot, whose root
        // is no mount, they cannot be made so; the tmpfs then shows outside as well, and
        // on_own_tmpfs unmounts it there.
        (void)mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        return true;
    }
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
           write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") &&
           write_text("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
}
#endif

} // namespace

std::optional<std::string> on_own_tmpfs(const std::filesystem::path& at, const std::string& options,
                                        const std::function<std::string()>& scenario) {
#ifdef __linux__
    constexpr int cannot_mount = 77;
    int report[2];
    if (pipe(report) != 0)
        throw std::runtime_error("cannot make a pipe");
    std::filesystem::create_directory(at);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        close(report[0]);
        if (!enter_own_mount_namespace() ||
            mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(cannot_mount);
        std::string result;
        try {
            result = scenario();
        } catch (const std::exception& error) {
            result = std::string("the scenario threw: ") + error.what();
        }
        _exit(write_all(report[1], result) == 0 ? 0 : 1);
    }
    close(report[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) != 0;) {
        if (count > 0)
            result.append(buffer, static_cast<std::size_t>(count));
        else if (errno != EINTR)
            break;
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (geteuid() == 0)
        (void)umount2(at.c_str(), MNT_DETACH); // where the child's tmpfs showed here too
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannot_mount)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the scenario's process ended with status " + std::to_string(status);
    return result;
#else
    (void)at, (void)options, (void)scenario;
    return std::nullopt;
#endif
}

} // namespace test_support
