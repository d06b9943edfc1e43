// A run's text as WordprocessingML: the markup inside a <w:r> that the writer gives each
// sentence, made whole or in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace extraction {

// How far the content of one run has been written: the next byte of its text, and whether a
// <w:t> is open.
struct run_progress {
    std::size_t at = 0;
    bool text_open = false;
};

// Counts the bytes that append_run_content would write, so that a part's size is known before
// any of it exists.
struct xml_length {
    std::uint64_t bytes = 0;
    xml_length& operator+=(std::string_view text) {
        bytes += text.size();
        return *this;
    }
    std::uint64_t size() const { return bytes; }
};

// Writes `text` as the content of one run, into a std::string or into an xml_length, from
// `progress` on until `xml` holds at least `enough` bytes, or to its end, which it returns
// whether it has reached. So a sentence's XML can be made in pieces of about `enough` bytes:
// written in one go or in pieces, the bytes are the same. Characters that XML 1.0 cannot hold
// must not make the file unreadable: tabs and breaks become the elements that mean them in
// WordprocessingML, everything else that XML forbids, and any byte that is not UTF-8, becomes
// U+FFFD.
template <typename xml_output>
bool append_run_content(xml_output& xml, std::string_view text, run_progress& progress,
                        std::uint64_t enough);

extern template bool append_run_content(std::string&, std::string_view, run_progress&,
                                        std::uint64_t);
extern template bool append_run_content(xml_length&, std::string_view, run_progress&,
                                        std::uint64_t);

} // namespace extraction
