/*
 * Runs work in a forked child and carries its result back over a pipe as one line of three
 * numbers, followed by the work's output. The parent reads the pipe to its end, then waits for the
 * child, checks how it ended and splits the report at the first newline. Sizes of -1 in that line
 * mean that the peak could not be restarted, and leave the optional sizes of the outcome empty.
 */
#include "measured_child.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace test_support {

namespace {

double max_resident_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// Starts the peak that getrusage tells at what the process holds now; Linux only.
bool restart_peak() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    // Flushing sends the write to the kernel now, so the stream's state tells whether it was
    // accepted.
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}

void write_all(int descriptor, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        // A pipe may take fewer bytes than offered, so each round goes on from `at`.
        const ssize_t n = write(descriptor, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void run_and_report(const std::function<std::string()>& work, int descriptor) {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    const bool measured = restart_peak();
    const double start = max_resident_mib();
    const auto started = std::chrono::steady_clock::now();
    std::string output;
    try {
        output = work();
    } catch (const std::exception& error) {
        // A throw becomes ordinary output, so the parent still sees a child that finished.
        output = std::string("exception: ") + error.what();
    } catch (...) {
        output = "exception";
    }
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
    char numbers[128];
    // The peak is read before the report is joined together below, so that copy of the output is
    // not counted in it.
    std::snprintf(numbers, sizeof numbers, "%.6f %.3f %.3f\n", taken.count(),
                  measured ? start : -1.0, measured ? max_resident_mib() : -1.0);
    write_all(descriptor, numbers + output);
    // Nothing of the parent's, its buffers or its handlers at exit, runs twice.
    _exit(0);
}

} // namespace

child_outcome run_in_child(const std::function<std::string()>& work) {
    // Text left in the C streams would be copied by the fork and could be written twice.
    std::fflush(nullptr);
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        close(ends[0]);
        run_and_report(work, ends[1]);
    }
    // While the parent holds a writing end, read never reports the end of the pipe.
    close(ends[1]);
    std::string report;
    char buffer[4096];
    // Reading comes before waitpid: a child whose report overfills the pipe blocks until someone
    // reads it.
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child_outcome outcome;
    // Only the first newline separates, so the output may hold its own: "0.250000 12.000
    // 40.000\nab" gives 0.25 seconds, 12 and 40 MiB, and "ab".
    const std::size_t line_end = report.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line_end == std::string::npos) {
        outcome.output = WIFSIGNALED(status)
                             ? "the child was killed by signal " + std::to_string(WTERMSIG(status))
                             : "the child ended without a report";
        return outcome;
    }
    double start = -1, peak = -1;
    std::sscanf(report.c_str(), "%lf %lf %lf", &outcome.seconds, &start, &peak);
    if (start >= 0) {
        outcome.start_mib = start;
        outcome.peak_mib = peak;
    }
    outcome.output = report.substr(line_end + 1);
    outcome.finished = true;
    return outcome;
}

} // namespace test_support
