// The characters of Word's Symbol font. The font draws Adobe's Symbol encoding, not Unicode: its
// code 73 is a sigma, its code B9 a "not equal to".
#pragma once

#include <string_view>

namespace extraction {

// Whether `font`, the font a w:sym names, is the Symbol font, whatever the case of its letters.
bool is_symbol_font(std::string_view font) noexcept;

// The character the Symbol font shows for `code`, or 0 when it shows none that Unicode has. Word
// writes a code either as it is (00B7) or moved into the private range where symbol fonts keep
// their glyphs (F0B7); both spellings give the same character.
char32_t symbol_font_character(char32_t code) noexcept;

} // namespace extraction
