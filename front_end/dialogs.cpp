#include "front_end/dialogs.hpp"

#include "front_end/box_text.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace front_end {

namespace {

// Left to guess, Qt takes a text that merely looks like markup for rich text: a symbol or a part
// name could then set the message in bold, or hide its cause behind a comment. The text is shown
// as text, whatever it holds.
void show_message_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text_for_box(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

// The message boxes sit over the main window; the choosers start wherever the platform's start.
dialogs platform_dialogs{
    .get_open_file_name =
        [](const QString& filter) {
            return QFileDialog::getOpenFileName(nullptr, QString(), QString(), filter);
        },
    .get_existing_directory = [] { return QFileDialog::getExistingDirectory(); },
    .information =
        [](const QString& title, const QString& text) {
            show_message_box(QMessageBox::Information, title, text);
        },
    .warning = [](const QString& title,
                  const QString& text) { show_message_box(QMessageBox::Warning, title, text); },
};

} // namespace front_end
