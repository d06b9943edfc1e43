// A paragraph's text as the walk over a main part gathers it, and the texts that elements other
// than w:t stand for in it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace extraction {

// Appending a run's few bytes is the commonest thing the walk does: a short text is copied in
// line, a word at a time, since a call to memcpy, with its branches on the length going wrong
// for texts of every length, costs more than the copy.
class paragraph_text {
public:
    std::string_view view() const { return {bytes_.get(), size_}; }
    void clear() { size_ = 0; }

    // Gives back the room of a long text, which would otherwise stay taken for the rest of the
    // part; a short one's room is kept for the next text.
    void clear_and_release_long();

    void append(std::string_view text) {
        const std::size_t n = text.size();
        if (room_ - size_ < n)
            grow(size_ + n);
        char* const to = bytes_.get() + size_;
        const char* const from = text.data();
        if (n > 64) {
            std::memcpy(to, from, n);
        } else if (n >= 8) {
            // Words from the front, then the word that ends the text, which may overlap.
            for (std::size_t i = 0; i + 8 < n; i += 8)
                std::memcpy(to + i, from + i, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
        size_ += n;
    }

private:
    struct freer {
        void operator()(char* bytes) const noexcept { std::free(bytes); }
    };

    // Room for at least `size` bytes, twice the room before at least.
    void grow(std::size_t size);

    // Left uninitialised, so that room not yet written to takes no memory.
    std::unique_ptr<char, freer> bytes_;
    std::size_t room_ = 0;
    std::size_t size_ = 0;
};

// What a w:sym stands for: the character whose code is the hexadecimal `code`, as UTF-8, or in
// a symbol font the character it shows there; a code that names no character gives nothing.
std::string character_of_symbol(std::string_view code, std::string_view font);

// What a w:br of the type `type` stands for: Word's own plain text gives a form feed for a page
// break, and a column break in a document of one column starts a new page too. Any other type
// gives nothing.
std::string_view text_of_break(std::string_view type);

} // namespace extraction
