// Expat with namespace processing, fed a part in pieces: the reference our own tokenizer is
// checked and measured against.
#pragma once

#include "extraction/xml/xml_events.hpp"
#include "extraction/xml/xml_names.hpp"

#include <cstdint>
#include <exception>
#include <expat.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Expat's refusal of a part, where it stands and in expat's own words.
class expat_error : public std::runtime_error {
public:
    expat_error(std::uint64_t line, std::uint64_t column, const std::string& cause)
        : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": " + cause) {}
};

class expat_reference {
public:
    explicit expat_reference(extraction::xml_handler& handler);
    ~expat_reference();
    expat_reference(const expat_reference&) = delete;
    expat_reference& operator=(const expat_reference&) = delete;

    // Parses the next piece of the part. Throws expat_error, or what the handler threw.
    void feed(std::string_view bytes);
    // Ends the part: anything left open is an error.
    void finish();

private:
    void parse(std::string_view bytes, bool is_final);
    static void on_start(void* self, const XML_Char* name, const XML_Char** attributes);
    static void on_end(void* self, const XML_Char* name);
    static void on_characters(void* self, const XML_Char* text, int length);
    static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
    void stop_with(std::exception_ptr failure) noexcept;
    extraction::xml_name known_name(const XML_Char* expanded);

    struct parser_freer {
        void operator()(XML_ParserStruct* parser) const noexcept { XML_ParserFree(parser); }
    };
    std::unique_ptr<XML_ParserStruct, parser_freer> parser_;
    extraction::xml_handler& handler_;
    std::vector<extraction::xml_attribute> attributes_;
    extraction::xml_name_ids name_ids_;
    bool doctype_seen_ = false;
    // An exception must not unwind through expat's C frames: a handler's is kept here and
    // thrown once expat has returned.
    std::exception_ptr failure_;
};

} // namespace test_support
