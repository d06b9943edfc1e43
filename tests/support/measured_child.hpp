// Runs a piece of work in a child process and tells what it gave, how long it took and the most
// memory it held, so that what one reading costs is measured apart from everything the process
// did before.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace test_support {

struct child_outcome {
    // What the work returned; or, when the child ended otherwise, how it ended.
    std::string output;
    bool finished = false;
    double seconds = 0;
    // Resident memory at the work's start and at its peak, in MiB; none where the system cannot
    // start the peak afresh in the child (Linux can).
    std::optional<double> start_mib;
    std::optional<double> peak_mib;
};

// Forks, runs `work` in the child and waits for it. The child first gives back to the system
// what its allocator keeps of the memory the parent freed, so that `work` cannot reuse it
// unseen, and starts its peak at what it then holds.
child_outcome run_in_child(const std::function<std::string()>& work);

} // namespace test_support
