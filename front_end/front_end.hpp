// The desktop front end: the main window and its form.
#pragma once

#include <QPointer>
#include <memory>

class QLineEdit;
class QWidget;

namespace front_end {

// The form's four fields, the only state the actions share with the window. Each is null until
// the window creates it, and becomes null again when the window is destroyed.
extern QPointer<QLineEdit> entry_input;
extern QPointer<QLineEdit> entry_symbol;
extern QPointer<QLineEdit> entry_output;
extern QPointer<QLineEdit> entry_output_name;

// Builds the main window with its form, not yet shown. Needs a QApplication.
std::unique_ptr<QWidget> build_main_window();

// The program: shows the main window and returns when the user closes it.
int main(int argc, char** argv);

} // namespace front_end
