#include "front_end/box_text.hpp"

#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QStringView>

namespace front_end {

namespace {

// A box's label breaks a line at a space; elsewhere only where the script allows, or anywhere
// once a word is wider than the widest box Qt makes (1,000 pixels, or the screen on a small one).
// A name of tens of thousands of characters without a space would make the box that wide and
// hundreds of lines tall. 81 code points take at most some 900 pixels in the usual fonts, so a
// run kept to that fits a line of the widest box, and a path in an ordinary folder stays whole.
constexpr qsizetype kept_of_a_run = 40;
// 1,001 code points are some fifteen lines in a box, and leave the start of a message (what could
// not be done, to which file) and its end (the cause) to read.
constexpr qsizetype kept_of_a_message = 500;

// The UTF-16 units of the code point that starts at `at`.
qsizetype units_from(QStringView text, qsizetype at) {
    return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2
                                                                                               : 1;
}

// The UTF-16 units of the code point that ends at `at`.
qsizetype units_before(QStringView text, qsizetype at) {
    return text[at - 1].isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate() ? 2 : 1;
}

// `text` itself, or, when it holds more than 2 * kept + 1 code points, its first and last `kept`
// code points with "…" between.
QString keep_ends(QStringView text, qsizetype kept) {
    qsizetype head = 0;
    for (qsizetype n = 0; n < kept && head < text.size(); ++n)
        head += units_from(text, head);
    qsizetype tail = text.size();
    for (qsizetype n = 0; n < kept && tail > head; ++n)
        tail -= units_before(text, tail);
    // A single code point between the ends is no longer than the "…" that would replace it.
    if (tail == head || head + units_from(text, head) == tail)
        return text.toString();
    QString kept_ends;
    kept_ends.reserve(head + 1 + text.size() - tail);
    kept_ends.append(text.first(head)).append(u'…').append(text.sliced(tail));
    return kept_ends;
}

QString escape_of(char16_t character) {
    switch (character) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    default:
        return QStringLiteral("\\u") +
               QString::number(character, 16).toUpper().rightJustified(4, u'0');
    }
}

// Line breaks (vertical tab, form feed, next line and the line and paragraph separators
// included), the bidirectional embeddings and overrides and the isolates.
bool acts_on_the_layout(char16_t character) {
    switch (character) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return (character >= u'\u202A' && character <= u'\u202E') ||
               (character >= u'\u2066' && character <= u'\u2069');
    }
}

QString with_layout_characters_escaped(const QString& message) {
    QString shown;
    shown.reserve(message.size());
    for (const QChar character : message) {
        if (acts_on_the_layout(character.unicode()))
            shown += escape_of(character.unicode());
        else
            shown += character;
    }
    return shown;
}

} // namespace

QString text_for_box(const QString& message) {
    const QString escaped = with_layout_characters_escaped(message);
    QStringList runs_kept;
    for (const QStringView run : QStringView(escaped).split(u' '))
        runs_kept.append(keep_ends(run, kept_of_a_run));
    return keep_ends(runs_kept.join(u' '), kept_of_a_message);
}

void set_box_texts(QMessageBox& box, const QString& title, const QString& message,
                   box_title_place place) {
    box.setWindowTitle(title);
    if (place == box_title_place::bold_text) {
        box.setText(title);
        box.setInformativeText(text_for_box(message));
    } else {
        box.setText(text_for_box(message));
    }
    box.setTextFormat(Qt::PlainText);
    // Qt 6.4 leaves the informative text's label to guess; later versions pass it the format.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace front_end
