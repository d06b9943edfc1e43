// What an XML parser hands the code that walks a part: elements with namespace-resolved names,
// their attributes and the character data between them.
#pragma once

#include "extraction/base/xml_status.hpp"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace extraction {

// A name resolved by its namespace, never by its prefix. A name in no namespace has an empty URI.
// Within one part, names with one identity (`id`, from 1 on) have one URI and one local name, so
// that a handler may key what it works out of a name by it; 0 is no identity, which a name may
// have whatever it is (see xml_names.hpp).
struct xml_name {
    std::string_view namespace_uri;
    std::string_view local_name;
    std::uint32_t id = 0;
};

// An attribute other than a namespace declaration, with its value as the XML means it:
// references replaced and white space normalised.
struct xml_attribute {
    xml_name name;
    std::string_view value;
};

// Receives a part's content in document order. The views are valid only during the call; what a
// handler throws reaches the caller of the parser.
class xml_handler {
public:
    virtual void on_start_element(const xml_name& name,
                                  std::span<const xml_attribute> attributes) = 0;
    virtual void on_end_element(const xml_name& name) = 0;
    // Character data in UTF-8, in as many pieces as the parser likes.
    virtual void on_characters(std::string_view text) = 0;

protected:
    ~xml_handler() = default;
};

// Content that is no well-formed XML, or that this program refuses: where and why. The detail
// is what the status names of the part, where it names something (see xml_status.hpp).
class xml_error : public std::runtime_error {
public:
    xml_error(xml_status status, std::uint64_t line, std::uint64_t column, std::string detail = {})
        : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": " + describe(status, detail))
        , status_(status)
        , line_(line)
        , column_(column)
        , detail_(std::move(detail)) {}

    xml_status status() const noexcept { return status_; }
    std::uint64_t line() const noexcept { return line_; }
    std::uint64_t column() const noexcept { return column_; }
    const std::string& detail() const noexcept { return detail_; }
    // The content may be well-formed, but goes past a cap that keeps the memory a part takes
    // bounded.
    bool past_a_limit() const noexcept { return extraction::past_a_limit(status_); }

private:
    xml_status status_;
    std::uint64_t line_;
    std::uint64_t column_;
    std::string detail_;
};

} // namespace extraction
