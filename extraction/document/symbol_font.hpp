// The characters of Word's symbol fonts. Such a font draws its own encoding, not Unicode: code 73
// of Symbol is a sigma, code FE of Wingdings a ballot box with a check mark. Word stores such a
// character either as a w:sym (a font and a code) or as text in a run set in the font, the code
// as it is (0073) or moved into the private range where symbol fonts keep their glyphs (F073).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace extraction {

enum class symbol_font : std::uint8_t {
    none,
    symbol,
    wingdings,
    wingdings_2,
    wingdings_3,
    webdings
};

// The symbol font that `name`, as a document names a font, is, or none. The name is matched as
// Windows finds a font, whatever the case of its letters, and as it stands: Word writes the
// names exactly, so " Symbol" or "Wingdings2" is taken for some other font.
symbol_font symbol_font_named(std::string_view name) noexcept;

// The character `font` shows for `code`, in either spelling, or 0 when the font shows none that
// Unicode has or `code` is outside the font's codes 20 to FF.
char32_t symbol_font_character(symbol_font font, char32_t code) noexcept;

// The fonts that a run's own properties give its characters, as Word chooses among the
// attributes of w:rFonts: each range of characters has its own, and a run marked as complex
// script takes that font for all. A font that the run takes from a style or the theme counts as
// none.
struct run_fonts {
    symbol_font ascii = symbol_font::none;          // w:ascii, for U+0000 to U+007F
    symbol_font high_ansi = symbol_font::none;      // w:hAnsi, for every other character
    symbol_font east_asian = symbol_font::none;     // w:eastAsia, for some of those with the hint
    symbol_font complex_script = symbol_font::none; // w:cs
    bool east_asian_hint = false;                   // w:hint="eastAsia"
    bool complex_script_run = false;                // w:rtl or w:cs

    // Whether any character of the run may be drawn in a symbol font.
    bool has_symbol_font() const noexcept {
        if (complex_script_run)
            return complex_script != symbol_font::none;
        return ascii != symbol_font::none || high_ansi != symbol_font::none ||
               (east_asian_hint && east_asian != symbol_font::none);
    }
};

// A run's text as its symbol fonts show it, read in the pieces the parser hands on. Text in any
// other font stays as it is.
class symbol_font_text {
public:
    // What `piece`, the next piece of a run's text, shows in `fonts`; valid until the next call.
    // The parser hands on well-formed UTF-8 only, so that a sequence a piece cuts short is held
    // and ends in the next piece of the same text.
    std::string_view shown(std::string_view piece, const run_fonts& fonts);

private:
    void append_shown(std::string_view text, const run_fonts& fonts);

    std::string shown_;
    std::array<char, 4> held_{};
    std::size_t held_size_ = 0;
};

} // namespace extraction
