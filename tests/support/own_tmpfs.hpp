// A small disk of a test's own: a tmpfs, which fills up or is read-only for real, mounted where
// any user may mount one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

// What `scenario` returns when run in a child process where `at` is a tmpfs mounted with
// `options` (those of mount -o), or nothing where no tmpfs can be mounted: off Linux, or where
// Linux grants no namespace. The child's test assertions would be lost with it, so the scenario
// reports in words, to be compared with the words of what was expected. A test that calls this
// forks: its program's FORKS filter names it.
std::optional<std::string> on_own_tmpfs(const std::filesystem::path& at, const std::string& options,
                                        const std::function<std::string()>& scenario);

} // namespace test_support
