// The program's start: main shows the window, runs until the user closes it, then returns.
#include "front_end/front_end.hpp"
#include "offscreen_messages.hpp"
#include "runtime_dir.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct seen_while_running {
    int windows_shown = -1;
    QString title;
    bool fields_exist = false;
} seen;

// Runs as main's QApplication comes up; the user's part is played from the event loop.
void close_the_window_once_shown() {
    QTimer::singleShot(0, [] {
        seen.windows_shown = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            ++seen.windows_shown;
            seen.title = window->windowTitle();
            seen.fields_exist = front_end::entry_input && front_end::entry_symbol &&
                                front_end::entry_output && front_end::entry_output_name;
            window->close();
        }
    });
    // Should closing fail to end the loop, the test ends with a failure rather than hanging.
    QTimer::singleShot(30'000, [] { QCoreApplication::exit(1); });
}
Q_COREAPP_STARTUP_FUNCTION(close_the_window_once_shown)

TEST(program, runs_its_window_until_the_user_closes_it) {
    EXPECT_TRUE(front_end::entry_input.isNull()) << "no field before main creates it";
    // ctest sets the offscreen platform; this lets the binary also run by hand without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const test_runtime_dir runtime_dir;
    offscreen_messages::leave_out_the_size_hints_warning();

    int argc = 1;
    char name[] = "sentrova";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(front_end::main(argc, argv), 0);

    EXPECT_EQ(seen.windows_shown, 1);
    EXPECT_EQ(seen.title, "Sentrova");
    EXPECT_TRUE(seen.fields_exist);
    EXPECT_TRUE(front_end::entry_input.isNull()) << "the window is gone after main returns";
}

} // namespace
