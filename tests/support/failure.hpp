// A failed read or write as tests compare it: the step and the cause, not the words, which
// errors_test checks once for every cause.
#pragma once

#include "extraction/errors.hpp"

#include <ostream>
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

inline std::ostream& operator<<(std::ostream& out, const failure& shown) {
    const extraction::error_cause& cause = shown.cause;
    out << "{step " << static_cast<int>(shown.step) << ", cause " << static_cast<int>(cause.code)
        << ", part '" << cause.part << "', detail '" << cause.detail << "'";
    if (cause.code == extraction::cause::system)
        out << ", errno " << cause.system_error;
    if (cause.code == extraction::cause::xml)
        out << ", xml status " << static_cast<int>(cause.xml) << " at " << cause.line << ":"
            << cause.column;
    return out << "} \"" << shown.message << "\"";
}

} // namespace test_support
