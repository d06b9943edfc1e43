#include "front_end/dialogs.hpp"

#include "front_end/box_text.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace front_end {

namespace {

void show_message_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, QString(), QString(), QMessageBox::Ok, QApplication::activeWindow());
    set_box_texts(box, title, text, platform_box_title_place);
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
