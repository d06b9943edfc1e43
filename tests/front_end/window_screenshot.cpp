// Renders the main window, as the program builds it, to the PNG file named on the command line.
#include "front_end/front_end.hpp"
#include "offscreen_messages.hpp"
#include "runtime_dir.hpp"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <iostream>

int main(int argc, char** argv) {
    const test_runtime_dir runtime_dir;
    offscreen_messages::leave_out_the_size_hints_warning();
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: window_screenshot OUTPUT.png\n";
        return 2;
    }
    const std::unique_ptr<QWidget> root = front_end::build_main_window();
    root->show();
    QApplication::processEvents();
    if (!root->grab().save(argv[1])) {
        std::cerr << "cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
