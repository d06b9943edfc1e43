// Our own streaming XML tokenizer: XML 1.0 and Namespaces in XML for what a well-formed part can
// hold, fed in pieces of any size, in time linear in the input wherever the pieces are cut.
#pragma once

#include "extraction/xml_events.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

namespace extraction {

// What one part may make the tokenizer hold. Text, CDATA sections and comments are handed on or
// dropped as they stream past and have no cap; a tag (with its name and attribute values) and a
// processing instruction are held whole, a reference in text is held until its ';'.
//
// Word processors write start tags of at most a few kilobytes and nest elements a few dozen
// deep (tables in tables, text boxes in runs). The caps lie far above that, so that no document
// a person made is refused, and only bound what a damaged or hostile part can make us keep: a
// tag and its decoded values, some 256 MiB at worst, and a stack of open names.
inline constexpr std::size_t xml_markup_limit = std::size_t{128} << 20;
inline constexpr std::size_t xml_reference_limit = 1024;
inline constexpr std::size_t xml_depth_limit = 10'000;

// Hands a handler the start tags (without namespace declarations, values decoded), end tags and
// character data of a part in UTF-8, or in UTF-16 with a byte order mark. Error positions count
// lines from 1 (LF, CR LF and a lone CR each end one) and columns from 1 in characters.
// A document type declaration is refused, so no entity is ever declared or expanded.
class xml_tokenizer {
public:
    explicit xml_tokenizer(xml_handler& handler);
    ~xml_tokenizer();
    xml_tokenizer(const xml_tokenizer&) = delete;
    xml_tokenizer& operator=(const xml_tokenizer&) = delete;

    // Reads the next piece of the part. Throws xml_error, or what the handler threw; after
    // either the tokenizer is spent.
    void feed(std::string_view bytes);
    // Ends the part: anything left open is an error.
    void finish();

private:
    class machine;
    std::unique_ptr<machine> machine_;
};

} // namespace extraction
