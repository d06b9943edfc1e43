// What an XML parser hands the code that walks a part: elements with namespace-resolved names,
// their attributes and the character data between them.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace extraction {

// A name resolved by its namespace, never by its prefix. A name in no namespace has an empty URI.
struct xml_name {
    std::string_view namespace_uri;
    std::string_view local_name;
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

// Content that is no well-formed XML, or that this program refuses: where and why.
class xml_error : public std::runtime_error {
public:
    // `past_a_limit`: the content may be well-formed, but goes past a cap that keeps the memory
    // a part takes bounded.
    xml_error(std::uint64_t line, std::uint64_t column, const std::string& cause,
              bool past_a_limit = false)
        : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": " + cause)
        , line_(line)
        , column_(column)
        , past_a_limit_(past_a_limit) {}

    std::uint64_t line() const noexcept { return line_; }
    std::uint64_t column() const noexcept { return column_; }
    bool past_a_limit() const noexcept { return past_a_limit_; }

private:
    std::uint64_t line_;
    std::uint64_t column_;
    bool past_a_limit_;
};

} // namespace extraction
