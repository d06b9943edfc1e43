// Qt's offscreen platform cannot pass a window's size limits on, and says so each time a window
// with a layout is shown: "This plugin does not support propagateSizeHints()". That one line,
// which says nothing about the window, is kept out of the tests' output; every other message of
// Qt's goes on to standard error as before.
#pragma once

#include <QString>
#include <QtGlobal>

namespace offscreen_messages {

inline QtMessageHandler next_handler = nullptr;

inline void pass_on_all_but_the_size_hints_warning(QtMsgType type,
                                                   const QMessageLogContext& context,
                                                   const QString& message) {
    if (type == QtWarningMsg && message == "This plugin does not support propagateSizeHints()")
        return;
    next_handler(type, context, message);
}

// Call before the QApplication is made.
inline void leave_out_the_size_hints_warning() {
    next_handler = qInstallMessageHandler(pass_on_all_but_the_size_hints_warning);
}

} // namespace offscreen_messages
