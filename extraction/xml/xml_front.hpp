// What comes before the lexer: the encoding a part is written in, told by its byte order mark,
// UTF-16 transcoded to UTF-8, and the checks of the XML declaration.
#pragma once

#include "extraction/base/xml_status.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace extraction {

// Takes a part's bytes in pieces of any size and hands them on as UTF-8 in pieces that end on a
// character boundary.
class xml_front {
public:
    class sink {
    public:
        virtual void take(const char* p, const char* end) = 0;
        // Refuses the part where everything handed on ends.
        [[noreturn]] virtual void fail_at_end(xml_status status) = 0;

    protected:
        ~sink() = default;
    };

    explicit xml_front(sink& to)
        : sink_(to) {}

    void feed(std::string_view bytes);
    // Ends the part: a character the end cuts is refused.
    void finish();

    // Whether the part is in UTF-16, once the first bytes have told.
    bool utf16() const {
        return encoding_ == encoding::utf16_le || encoding_ == encoding::utf16_be;
    }

private:
    enum class encoding { undecided, utf8, utf16_le, utf16_be };

    void take_encoded(const char* p, const char* end);
    bool decide_encoding(bool at_end);
    void take_utf8(const char* p, const char* end);
    void take_utf16(const char* p, const char* end);

    sink& sink_;
    encoding encoding_ = encoding::undecided;
    std::string bom_;        // the first bytes, until they tell the encoding
    std::string partial_;    // a UTF-8 sequence cut by the end of a piece
    std::string transcoded_; // a UTF-16 piece in UTF-8
    int odd_byte_ = -1;      // a UTF-16 unit cut by the end of a piece
    char32_t high_surrogate_ = 0;
};

// Why an XML declaration is refused: the status, and its detail where it names the version or
// the encoding.
struct declaration_refusal {
    xml_status status;
    std::string_view detail;
};

// Checks what follows "<?xml" in a declaration, up to its "?>": version, then perhaps encoding,
// then perhaps standalone, in that order, and an encoding that is the part's own.
std::optional<declaration_refusal> check_declaration(std::string_view rest, bool utf16);

} // namespace extraction
