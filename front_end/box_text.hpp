// What a message box shows of a message: the message itself, kept to a size the box can show on
// the screen whatever the names in it hold.
#pragma once

#include <QString>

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

} // namespace front_end
