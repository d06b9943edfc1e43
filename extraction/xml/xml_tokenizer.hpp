// Our own streaming XML tokenizer: XML 1.0 and Namespaces in XML for what a well-formed part can
// hold, fed in pieces of any size, in time linear in the input wherever the pieces are cut.
#pragma once

#include "extraction/base/limits.hpp"
#include "extraction/xml/xml_events.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

namespace extraction {

// Whether plain tags, nearly all of them, take the shortcuts that read each in one pass. What is
// read is the same either way: the tests read without them too, so that the ordinary path is
// checked on every tag.
enum class xml_shortcuts { on, off };

// Hands a handler the start tags (without namespace declarations, values decoded), end tags and
// character data of a part in UTF-8, or in UTF-16 with a byte order mark. Error positions count
// lines from 1 (LF, CR LF and a lone CR each end one) and columns from 1 in characters.
// A document type declaration is refused, so no entity is ever declared or expanded, and a part
// past one of the caps in limits.hpp is refused with an xml_error that says so.
class xml_tokenizer {
public:
    explicit xml_tokenizer(xml_handler& handler, xml_shortcuts shortcuts = xml_shortcuts::on);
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
