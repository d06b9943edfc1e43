// What a message box shows: the message, kept to a size the box can show on the screen whatever
// the names in it hold, and the title where the platform's boxes show one.
#pragma once

#include <QString>

class QMessageBox;

namespace front_end {

// `message` with three changes, for the box only; standard error keeps it whole.
// - A line break or a bidirectional control character appears as an escape such as "\n" or
//   "\u202E". A box would act on these rather than show them: a name full of line breaks would
//   make it taller than the screen, and an override would turn the text after it round.
// - A run of more than 81 code points without a space keeps its first and last 40 with "…"
//   between, as in 'word/nnnn…nnnn.xml'.
// - A text of more than 1,001 code points, which names full of spaces give, keeps its first and
//   last 500 the same way.
// No surrogate pair is split.
QString text_for_box(const QString& message);

// Where a message box shows its title. A Mac shows none on a box, as Apple's guidelines ask (Qt
// drops it there): an alert names what happened in its text, in bold, and says the rest in the
// informative text below it. Elsewhere the title stands in the box's title bar above the message.
enum class box_title_place { title_bar, bold_text };

#ifdef Q_OS_MACOS
inline constexpr box_title_place platform_box_title_place = box_title_place::bold_text;
#else
inline constexpr box_title_place platform_box_title_place = box_title_place::title_bar;
#endif

// Gives the box its title and `message` (as text_for_box shows it) where `place` puts them, every
// text shown as plain text. Left to guess, Qt takes a text that merely looks like markup for rich
// text: a symbol or a part name could then set the message in bold, or hide its cause behind a
// comment.
void set_box_texts(QMessageBox& box, const QString& title, const QString& message,
                   box_title_place place);

} // namespace front_end
