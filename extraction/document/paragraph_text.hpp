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

// The bytes of a paragraph, appended run by run and handed on whole. Its room is reused from
// paragraph to paragraph.
class paragraph_text {
public:
    std::string_view view() const { return {bytes_.get(), size_}; }
    void clear() { size_ = 0; }

    // Gives back the room of a long text, which would otherwise stay taken for the rest of the
    // part; a short one's room is kept for the next text.
    void clear_and_release_long();

    void append(std::string_view text) {
        const std::size_t n = text.size();
        // memcpy takes no null pointer, even to copy nothing, and an empty text's may be one.
        if (n == 0)
            return;
        if (room_ - size_ < n)
            grow(size_ + n);
        std::memcpy(bytes_.get() + size_, text.data(), n);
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
