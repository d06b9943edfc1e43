// The program started from a terminal: without a display it says so in plain words and ends
// before Qt gives up, and only then. Qt cannot start in any of these cases, so none opens a
// window.
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

const std::string no_display = "no display: start Sentrova from a desktop session\n";

struct start_case {
    const char* name;
    // Given to env(1) once DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset.
    const char* environment;
    const char* arguments;
    bool says_no_display;
};

void PrintTo(const start_case& c, std::ostream* out) {
    *out << c.name;
}

class program_start : public testing::TestWithParam<start_case> {};

TEST_P(program_start, says_there_is_no_display_when_neither_a_display_nor_a_platform_is_given) {
    const start_case& c = GetParam();
    // Qt aborts; no core file of it is wanted.
    const test_support::command_result result = test_support::run_command(
        "ulimit -c 0; exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
        std::string(c.environment) + " " + test_support::shell_quote(SENTROVA_PROGRAM) + " " +
        c.arguments);
    if (c.says_no_display) {
        // Nothing of Qt's follows: no talk of plugins or reinstalling, and no abort.
        EXPECT_EQ(result.output, no_display);
        EXPECT_EQ(result.exit_code, 1);
    } else {
        EXPECT_EQ(result.output.find("no display"), std::string::npos) << result.output;
        EXPECT_NE(result.exit_code, 0) << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , program_start,
    testing::Values(
        start_case{"nothing_given", "", "", true},
        start_case{"empty_display", "DISPLAY=", "", true},
        start_case{"display_that_is_not_there", "DISPLAY=:54321", "", false},
        start_case{"wayland_display_that_is_not_there", "WAYLAND_DISPLAY=sentrova-test-nowhere", "",
                   false},
        start_case{"platform_in_the_environment", "QT_QPA_PLATFORM=no-such-platform", "", false},
        start_case{"platform_on_the_command_line", "", "-platform no-such-platform", false}),
    [](const testing::TestParamInfo<start_case>& info) { return std::string(info.param.name); });

} // namespace
