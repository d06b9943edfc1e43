// The direction of a paragraph by its text, as the Unicode bidirectional algorithm (UAX #9)
// finds it: the first strong character decides (rules P2 and P3).
#pragma once

#include <string_view>

namespace extraction {

// The bidi classes that finding a paragraph's direction tells apart; all others are `other`.
enum class bidi_class : unsigned char {
    other,
    left_to_right,          // L
    right_to_left,          // R
    arabic_letter,          // AL
    isolate_initiator,      // LRI, RLI and FSI
    pop_directional_isolate // PDI
};

// The class of `code_point` in the Unicode Character Database of bidi_class_unicode_version();
// unassigned code points have the class the database gives them by default (R in the Hebrew
// block, for one), values above U+10FFFF are `other`.
bidi_class bidi_class_of(char32_t code_point) noexcept;

// The Unicode version of bidi_class_of(), such as "15.0.0".
std::string_view bidi_class_unicode_version() noexcept;

enum class direction { left_to_right, right_to_left };

// The direction of the paragraph `text` (UTF-8): right-to-left when its first character of class
// L, R or AL is R or AL, left-to-right when it is L or when there is none. Characters between an
// isolate initiator and its matching PDI, or the end of the text when it has none, are passed
// over; so are bytes that are no UTF-8. Line breaks inside `text` do not end the paragraph.
direction direction_of_paragraph(std::string_view text) noexcept;

} // namespace extraction
