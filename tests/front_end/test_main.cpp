// The widget tests share one QApplication, made before any test runs.
#include "offscreen_messages.hpp"
#include "runtime_dir.hpp"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // ctest sets the offscreen platform; this lets the binary also run by hand without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const test_runtime_dir runtime_dir;
    offscreen_messages::leave_out_the_size_hints_warning();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
