// The platform's choosers and message boxes, behind function objects so that tests can answer
// in the user's place. Each starts out as Qt's native static dialog.
#pragma once

#include <QString>
#include <functional>

namespace front_end {

struct dialogs {
    // The open-file dialog with one file-type filter such as "Word files (*.docx)"; gives back
    // the chosen path, or what the platform gives back for a cancel.
    std::function<QString(const QString& filter)> get_open_file_name;
    // The choose-directory dialog, with no options.
    std::function<QString()> get_existing_directory;
    // The message boxes, given the title and the whole message; each shows them as set_box_texts
    // says for this platform.
    std::function<void(const QString& title, const QString& text)> information;
    std::function<void(const QString& title, const QString& text)> warning;
};

extern dialogs platform_dialogs;

} // namespace front_end
