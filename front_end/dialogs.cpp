#include "front_end/dialogs.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace front_end {

// The message boxes sit over the main window; the choosers start wherever the platform's start.
dialogs platform_dialogs{
    .get_open_file_name =
        [](const QString& filter) {
            return QFileDialog::getOpenFileName(nullptr, QString(), QString(), filter);
        },
    .get_existing_directory = [] { return QFileDialog::getExistingDirectory(); },
    .information =
        [](const QString& title, const QString& text) {
            QMessageBox::information(QApplication::activeWindow(), title, text);
        },
    .warning =
        [](const QString& title, const QString& text) {
            QMessageBox::warning(QApplication::activeWindow(), title, text);
        },
};

} // namespace front_end
