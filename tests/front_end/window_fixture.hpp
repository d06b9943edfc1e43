// A freshly built main window whose dialogs the test answers, with standard error captured.
#pragma once

#include "front_end/dialogs.hpp"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Lets GoogleTest show QStrings as text in its failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

struct shown_box {
    QString title;
    QString text;
    bool busy_cursor_shown; // whether the busy cursor was still up while the box was shown
};

// A real message box as it came up.
struct platform_box {
    QMessageBox::Icon icon;
    QString window_title;
    QString text;             // the box's main text
    QString informative_text; // the text below it
    bool all_plain;           // whether every label of the box shows its text as plain text
    QSize size_hint;
    QSize size;
    QRect screen; // the available geometry of the box's screen
};

class window_test : public ::testing::Test {
protected:
    window_test();
    ~window_test() override;

    template <typename widget_type> widget_type* widget(const char* name) const {
        auto* found = root->findChild<widget_type*>(name);
        if (found == nullptr)
            ADD_FAILURE() << "no widget named " << name;
        return found;
    }
    QLineEdit* field(const char* name) const { return widget<QLineEdit>(name); }

    // Clicks the button with the mouse, as a user would.
    void press(const char* button_name);

    // The four fields' texts in the order input, symbol, output directory, output name.
    std::vector<QString> field_texts() const;
    void fill_fields(const QString& input, const QString& symbol, const QString& output_directory,
                     const QString& output_name);

    std::string diagnostics() const { return captured_stderr.str(); }

    // From now on the real message boxes come up in place of the stand-ins; each is recorded in
    // platform_boxes as it comes up and then closed with its button, in the user's place.
    void show_platform_message_boxes();

    std::unique_ptr<QWidget> root;

    // What the stand-in dialogs give back, and what they were asked and shown.
    QString open_file_answer;
    QString directory_answer;
    std::vector<QString> open_file_filters;
    int directory_dialogs = 0;
    std::vector<shown_box> information_boxes;
    std::vector<shown_box> warning_boxes;
    std::vector<platform_box> platform_boxes;

private:
    void answer_message_box(int tries);

    front_end::dialogs saved_dialogs;
    std::ostringstream captured_stderr;
    std::streambuf* saved_stderr;
};
