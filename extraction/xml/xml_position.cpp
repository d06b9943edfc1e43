#include "extraction/xml/xml_position.hpp"

#include "extraction/base/byte_blocks.hpp"

namespace extraction {

namespace {

using blocks = byte_blocks::chosen;

void advance_one(xml_position& at, unsigned char c) {
    if (c == '\n') {
        if (!at.after_cr) {
            ++at.line;
            at.column = 1;
        }
        at.after_cr = false;
    } else if (c == '\r') {
        ++at.line;
        at.column = 1;
        at.after_cr = true;
    } else {
        at.after_cr = false;
        if ((c & 0xC0) != 0x80)
            ++at.column;
    }
}

// Counts the characters of the 64-byte runs from p on that hold no line end, as many as come
// in a row up to 63, which keeps the counts of continuation bytes below 256 for each place of a
// block. Returns where it stopped.
const char* count_line_runs(xml_position& at, const char* p, const char* end) {
    blocks::counts continuations{};
    std::uint64_t bytes = 0;
    for (int runs = 0; runs < 63 && end - p >= 64; ++runs, p += 64, bytes += 64) {
        const auto a = blocks::load(p), b = blocks::load(p + 16), c = blocks::load(p + 32),
                   d = blocks::load(p + 48);
        // Markup is nearly all ASCII above '\r': a run of nothing else is 64 characters, told by
        // one range test a block.
        const auto beyond = [](const auto& block) { return block - 0x0E >= 0x72; };
        if (!blocks::any(beyond(a) | beyond(b) | beyond(c) | beyond(d)))
            continue;
        // Below '\r' lie only the tab and the control characters the lexer refuses: a run with
        // any of them is counted byte by byte, which keeps the test to one comparison a block.
        if (blocks::any((a <= '\r') | (b <= '\r') | (c <= '\r') | (d <= '\r')))
            break;
        continuations +=
            blocks::count(blocks::continuations(a)) + blocks::count(blocks::continuations(b)) +
            blocks::count(blocks::continuations(c)) + blocks::count(blocks::continuations(d));
    }
    if (bytes != 0) {
        at.column += bytes - blocks::total(continuations);
        at.after_cr = false;
    }
    return p;
}

} // namespace

void advance(xml_position& at, const char* p, const char* end) {
    while (end - p >= 64) {
        const char* const from = p;
        p = count_line_runs(at, p, end);
        if (p == from) {
            for (const char* stop = p + 64; p < stop; ++p)
                advance_one(at, static_cast<unsigned char>(*p));
        }
    }
    for (; p < end; ++p)
        advance_one(at, static_cast<unsigned char>(*p));
}

} // namespace extraction
