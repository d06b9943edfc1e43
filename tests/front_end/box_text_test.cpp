// What a message box makes of a message: names too long to show are shortened in their middle,
// characters that would change the box's layout are shown as escapes, and the rest is kept; and
// where the box shows its title.
#include "front_end/box_text.hpp"
#include "window_fixture.hpp"

#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

QString repeated(const QString& text, int times) {
    return text.repeated(times);
}

struct box_text_case {
    const char* what;
    QString message;
    QString shown;
};

TEST(box_text, shortens_long_runs_and_long_messages_only) {
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // U+1D11E, a surrogate pair
    const QString n = "n";
    const QString words = repeated("ab ", 1000);
    const box_text_case cases[] = {
        {"short names are kept",
         "cannot read 'notes.docx': its part 'word/document.xml' is damaged",
         "cannot read 'notes.docx': its part 'word/document.xml' is damaged"},
        {"markup is kept as it is", "its main part 'word/<b></b><br><!--.xml' is no document",
         "its main part 'word/<b></b><br><!--.xml' is no document"},
        {"a run of 81 code points is kept", "its part " + repeated(n, 81) + " is damaged",
         "its part " + repeated(n, 81) + " is damaged"},
        {"a run of 82 keeps its first and last 40", "its part " + repeated(n, 82) + " is damaged",
         "its part " + repeated(n, 40) + "…" + repeated(n, 40) + " is damaged"},
        {"a long quoted name keeps its quotes and its extension",
         "its part 'word/" + repeated(n, 65000) + ".xml' is damaged",
         "its part 'word/" + repeated(n, 34) + "…" + repeated(n, 35) + ".xml' is damaged"},
        {"characters of two and three UTF-8 bytes count once",
         QString::fromUtf8("part '") + repeated(QString::fromUtf8("§€"), 100) + "'",
         "part '" + repeated(QString::fromUtf8("§€"), 19) + QString::fromUtf8("§…€") +
             repeated(QString::fromUtf8("§€"), 19) + "'"},
        {"a surrogate pair counts once and is never split", "part a" + repeated(clef, 100) + "b",
         "part a" + repeated(clef, 39) + "…" + repeated(clef, 39) + "b"},
        {"several names in one message, each shortened alone",
         "it holds the parts 'word/" + repeated("x", 100) + ".xml' and 'word/" + repeated("X", 90) +
             ".xml', whose names differ only in case",
         "it holds the parts 'word/" + repeated("x", 34) + "…" + repeated("x", 35) +
             ".xml' and 'word/" + repeated("X", 34) + "…" + repeated("X", 34) +
             ".xml', whose names differ only in case"},
        {"a long message of short words keeps its first and last 500",
         "its part 'word/" + words + ".xml' is damaged",
         ("its part 'word/" + words).first(500) + "…" + (words + ".xml' is damaged").last(500)},
        {"line breaks are shown as escapes",
         QString("part 'a\nb\r\nc\vd\fe") + QChar(0x85) + "f" + QChar(0x2028) + "g" +
             QChar(0x2029) + "'",
         "part 'a\\nb\\r\\nc\\u000Bd\\u000Ce\\u0085f\\u2028g\\u2029'"},
        {"bidirectional controls are shown as escapes",
         QString("part 'a") + QChar(0x202E) + "lmx." + QChar(0x202C) + QChar(0x2067) + "b" +
             QChar(0x2069) + "'",
         "part 'a\\u202Elmx.\\u202C\\u2067b\\u2069'"},
        {"other characters of no width are kept",
         QString("part 'a") + QChar(0x200B) + QChar(0x200F) + "\tb'",
         QString("part 'a") + QChar(0x200B) + QChar(0x200F) + "\tb'"},
        {"escapes count in the run they lengthen, and are cut like any text",
         "part '" + repeated("\n", 50) + "'",
         "part '" + repeated("\\n", 19) + "\\…" + "n" + repeated("\\n", 19) + "'"},
        {"nothing", "", ""},
    };
    for (const box_text_case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = front_end::text_for_box(c.message);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(shown.isValidUtf16());
        EXPECT_EQ(front_end::text_for_box(shown), shown) << "shortened once is short enough";
    }
}

// The label of the box that shows `text`, or null.
const QLabel* label_showing(const QMessageBox& box, const QString& text) {
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Both places a box can give its title, whichever this platform takes, built into a real box.
TEST(box_texts, title_and_message_stand_where_the_place_says_as_plain_text) {
    using front_end::box_title_place;
    const QString title = "File Generated";
    const QString markup = "Sentences containing '<b>§</b>' have been exported to './a.docx'.";
    const QString long_name = "its part 'word/" + repeated("n", 200) + ".xml' is damaged";
    const QString long_name_shown = front_end::text_for_box(long_name);
    ASSERT_NE(long_name_shown, long_name);
    struct box_texts_case {
        box_title_place place;
        QString message;
        QString text;
        QString informative_text;
    };
    const box_texts_case cases[] = {
        {box_title_place::title_bar, markup, markup, ""},
        {box_title_place::title_bar, long_name, long_name_shown, ""},
        {box_title_place::bold_text, markup, title, markup},
        {box_title_place::bold_text, long_name, title, long_name_shown},
    };
    for (const box_texts_case& c : cases) {
        SCOPED_TRACE((c.place == box_title_place::bold_text ? "bold text: " : "title bar: ") +
                     c.message.first(40).toStdString());
        QMessageBox box(QMessageBox::Information, QString(), QString(), QMessageBox::Ok);
        front_end::set_box_texts(box, title, c.message, c.place);
        EXPECT_EQ(box.text(), c.text);
        EXPECT_EQ(box.informativeText(), c.informative_text);
#ifndef Q_OS_MACOS // where Qt keeps a box's window title
        EXPECT_EQ(box.windowTitle(), title);
#endif
        for (const QString& shown : {c.text, c.informative_text}) {
            if (shown.isEmpty())
                continue;
            const QLabel* label = label_showing(box, shown);
            ASSERT_NE(label, nullptr) << "no label shows " << shown.toStdString();
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
#ifdef Q_OS_MACOS // where Qt sets a box's text in bold
        EXPECT_TRUE(label_showing(box, c.text)->font().bold());
#endif
    }
}

} // namespace
