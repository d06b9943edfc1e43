// A failed read or write as tests compare it: the step and the cause, not the words, which
// errors_test checks once for every cause.
#pragma once

#include "extraction/base/errors.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace test_support {

struct failure {
    extraction::file_step step;
    extraction::error_cause cause;
    std::string message = {}; // not compared: shown where a comparison fails

    bool operator==(const failure& other) const {
        return step == other.step && cause == other.cause;
    }
};

inline failure failure_of(const extraction::document_error& error) {
    return {error.step(), error.cause(), error.what()};
}

// A failed write as caught: the kind of error, its file, and its step and cause.
struct caught_failure {
    extraction::error_kind kind;
    std::string file;
    failure step_and_cause;
};

// A failure, or none, as words a child process reports (on_own_tmpfs): its kind, file, step and
// cause, and whether what the test watched is as it was.
inline std::string outcome(const std::optional<caught_failure>& caught, bool unchanged) {
    std::ostringstream out;
    if (caught) {
        const extraction::error_cause& cause = caught->step_and_cause.cause;
        out << "kind " << static_cast<int>(caught->kind) << ", file '" << caught->file << "', step "
            << static_cast<int>(caught->step_and_cause.step) << ", cause "
            << static_cast<int>(cause.code) << ", detail '" << cause.detail << "', errno "
            << cause.system_error;
    } else {
        out << "no failure";
    }
    out << (unchanged ? "; all is as it was" : "; something changed");
    return out.str();
}

inline std::ostream& operator<<(std::ostream& out, const failure& shown) {
    return out << "{step " << static_cast<int>(shown.step) << ", "
               << testing::PrintToString(shown.cause) << "} \"" << shown.message << "\"";
}

} // namespace test_support

namespace extraction {

// How GoogleTest shows a cause that differs.
inline void PrintTo(const error_cause& cause, std::ostream* out) {
    *out << "{cause " << static_cast<int>(cause.code) << ", part '" << cause.part << "', detail '"
         << cause.detail << "'";
    if (cause.code == cause::system)
        *out << ", errno " << cause.system_error;
    if (cause.code == cause::xml)
        *out << ", xml status " << static_cast<int>(cause.xml) << " at " << cause.line << ":"
             << cause.column;
    *out << "}";
}

} // namespace extraction
