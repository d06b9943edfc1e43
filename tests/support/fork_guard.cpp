// Fails a test that forks a child process where ctest runs it as one that forks none (with
// SENTROVA_NO_FORK set: see sentrova_discover_tests in tests/CMakeLists.txt). posix_spawn, which
// popen and std::system start their commands with, forks no copy of the test and passes.
#include <cstdlib>
#include <gtest/gtest.h>
#include <pthread.h>

namespace {

void refuse_to_fork() {
    if (std::getenv("SENTROVA_NO_FORK") != nullptr)
        ADD_FAILURE() << "this test forks a child process, which hangs under QEMU: add it to the "
                         "FORKS filter of its program in tests/*/CMakeLists.txt";
}

[[maybe_unused]] const bool guarded = pthread_atfork(refuse_to_fork, nullptr, nullptr) == 0;

} // namespace
