#include "extraction/document/paragraph_text.hpp"

#include "extraction/base/ascii.hpp"
#include "extraction/base/limits.hpp"
#include "extraction/base/utf8.hpp"
#include "extraction/document/symbol_font.hpp"

#include <algorithm>
#include <new>

namespace extraction {

void paragraph_text::clear_and_release_long() {
    if (room_ > kept_buffer_limit) {
        bytes_.reset();
        room_ = 0;
    }
    size_ = 0;
}

// The allocator may grow a long text's room where it lies, or move its pages, rather than copy
// it beside itself.
void paragraph_text::grow(std::size_t size) {
    const std::size_t room = std::max(2 * room_, size);
    char* const held = bytes_.release();
    char* const grown = static_cast<char*>(std::realloc(held, room));
    if (grown == nullptr) {
        bytes_.reset(held);
        throw std::bad_alloc();
    }
    bytes_.reset(grown);
    room_ = room;
}

std::string character_of_symbol(std::string_view code, std::string_view font) {
    if (code.empty() || code.size() > 6)
        return {};
    char32_t value = 0;
    for (const char digit : code) {
        const unsigned digit_value = ascii::hex_digit_value(digit);
        if (digit_value >= 16)
            return {};
        value = (value << 4) | digit_value;
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    if (const char32_t shown = symbol_font_character(symbol_font_named(font), value); shown != 0)
        value = shown;
    char bytes[4];
    return std::string(bytes, utf8::encode(value, bytes));
}

std::string_view text_of_break(std::string_view type) {
    if (type.empty() || type == "textWrapping")
        return "\n";
    if (type == "page" || type == "column")
        return "\f";
    return {};
}

} // namespace extraction
