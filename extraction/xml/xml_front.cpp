#include "extraction/xml/xml_front.hpp"

#include "extraction/base/ascii.hpp"
#include "extraction/base/utf8.hpp"
#include "extraction/xml/xml_characters.hpp"

#include <algorithm>
#include <cstring>

namespace extraction {

void xml_front::feed(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (encoding_ == encoding::undecided) {
        while (p < end && !decide_encoding(false))
            bom_.push_back(*p++);
        if (encoding_ == encoding::undecided)
            return;
    }
    take_encoded(p, end);
}

void xml_front::finish() {
    if (encoding_ == encoding::undecided)
        decide_encoding(true);
    if (odd_byte_ >= 0 || high_surrogate_ != 0)
        sink_.fail_at_end(xml_status::ends_inside_utf16_character);
    if (!partial_.empty())
        sink_.fail_at_end(xml_status::ends_inside_utf8_character);
}

void xml_front::take_encoded(const char* p, const char* end) {
    if (encoding_ == encoding::utf8)
        take_utf8(p, end);
    else
        take_utf16(p, end);
}

// Looks at the first bytes for a byte order mark. Once the encoding is known, the bytes kept
// that are no mark are read as content.
bool xml_front::decide_encoding(bool at_end) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bom_[i]); };
    std::size_t mark = 0;
    if (!bom_.empty() && byte(0) == 0xEF) {
        if (bom_.size() >= 2 && byte(1) != 0xBB)
            encoding_ = encoding::utf8;
        else if (bom_.size() == 3)
            encoding_ = encoding::utf8, mark = byte(2) == 0xBF ? 3 : 0;
    } else if (!bom_.empty() && (byte(0) == 0xFF || byte(0) == 0xFE)) {
        if (bom_.size() == 2) {
            if (byte(0) == 0xFF && byte(1) == 0xFE)
                encoding_ = encoding::utf16_le, mark = 2;
            else if (byte(0) == 0xFE && byte(1) == 0xFF)
                encoding_ = encoding::utf16_be, mark = 2;
            else
                encoding_ = encoding::utf8;
        }
    } else if (!bom_.empty()) {
        encoding_ = encoding::utf8;
    }
    if (encoding_ == encoding::undecided) {
        if (!at_end)
            return false;
        encoding_ = encoding::utf8;
    }
    const std::string content = bom_.substr(mark);
    bom_.clear();
    take_encoded(content.data(), content.data() + content.size());
    return true;
}

void xml_front::take_utf8(const char* p, const char* end) {
    if (!partial_.empty()) {
        const std::size_t wanted = utf8::length_from_lead(partial_[0]);
        while (partial_.size() < wanted && p < end && utf8::is_continuation(*p))
            partial_.push_back(*p++);
        if (partial_.size() < wanted && p == end)
            return;
        char character[4];
        const std::size_t length = partial_.size();
        std::memcpy(character, partial_.data(), length);
        partial_.clear();
        sink_.take(character, character + length);
    }
    if (p == end)
        return;
    // Hold back a character the piece cuts, so that the lexer only ever sees whole ones.
    const char* cut = end;
    for (const char* q = end - 1; q >= p && end - q <= 3; --q) {
        if (!utf8::is_continuation(*q)) {
            if (utf8::length_from_lead(*q) > static_cast<std::size_t>(end - q))
                cut = q;
            break;
        }
    }
    sink_.take(p, cut);
    partial_.assign(cut, end);
}

void xml_front::take_utf16(const char* p, const char* end) {
    transcoded_.clear();
    transcoded_.reserve(static_cast<std::size_t>(end - p) / 2 * 3 + 4);
    const bool little = encoding_ == encoding::utf16_le;
    const auto fail_here = [&](xml_status status) {
        sink_.take(transcoded_.data(), transcoded_.data() + transcoded_.size());
        sink_.fail_at_end(status);
    };
    while (p < end) {
        if (odd_byte_ < 0) {
            odd_byte_ = static_cast<unsigned char>(*p++);
            continue;
        }
        const auto second = static_cast<unsigned char>(*p++);
        const auto first = static_cast<char32_t>(odd_byte_);
        const char32_t unit = little ? (char32_t{second} << 8) | first : (first << 8) | second;
        odd_byte_ = -1;
        char32_t code = unit;
        if (high_surrogate_ != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF)
                fail_here(xml_status::lone_high_surrogate);
            code = 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00);
            high_surrogate_ = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_surrogate_ = unit;
            continue;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fail_here(xml_status::lone_low_surrogate);
        }
        char bytes[4];
        transcoded_.append(bytes, utf8::encode(code, bytes));
    }
    sink_.take(transcoded_.data(), transcoded_.data() + transcoded_.size());
}

std::optional<declaration_refusal> check_declaration(std::string_view rest, bool utf16) {
    const declaration_refusal malformed{xml_status::malformed_declaration, {}};
    const char* q = rest.data();
    const char* const end = q + rest.size();
    const auto skip_space = [&] {
        const char* from = q;
        while (q < end && xml_characters::is_space(*q))
            ++q;
        return q != from;
    };
    // The value of the pseudo-attribute `name`, or a view without data where it is not next;
    // `bad` is set where it is, but is no well-formed pseudo-attribute.
    bool bad = false;
    const auto value = [&](std::string_view name) -> std::string_view {
        const char* const restart = q;
        if (!skip_space() ||
            std::string_view(q, static_cast<std::size_t>(end - q)).substr(0, name.size()) != name) {
            q = restart;
            return {};
        }
        q += name.size();
        skip_space();
        if (q == end || *q != '=')
            return bad = true, std::string_view{};
        ++q;
        skip_space();
        if (q == end || (*q != '"' && *q != '\''))
            return bad = true, std::string_view{};
        const char quote = *q++;
        const char* const begin = q;
        q = std::find(q, end, quote);
        if (q == end)
            return bad = true, std::string_view{};
        return {begin, static_cast<std::size_t>(q++ - begin)};
    };

    const std::string_view version = value("version");
    if (bad)
        return malformed;
    if (version.size() < 3 || !version.starts_with("1.") ||
        !std::all_of(version.begin() + 2, version.end(), ascii::is_digit))
        return declaration_refusal{version.empty() ? xml_status::declaration_without_version
                                                   : xml_status::unsupported_version,
                                   version};
    const std::string_view name = value("encoding");
    if (bad)
        return malformed;
    if (name.data() != nullptr) {
        // Encoding names are ASCII whatever the locale the program runs in.
        const bool well_formed = !name.empty() && ascii::is_letter(name[0]) &&
                                 std::all_of(name.begin(), name.end(), [](char c) {
                                     return ascii::is_letter(c) || ascii::is_digit(c) || c == '.' ||
                                            c == '_' || c == '-';
                                 });
        if (!well_formed)
            return malformed;
        const bool utf8 = ascii::equals_ignoring_case(name, "UTF-8");
        if (!utf8 && !ascii::equals_ignoring_case(name, "UTF-16"))
            return declaration_refusal{xml_status::unsupported_encoding, name};
        if (utf8 == utf16)
            return declaration_refusal{utf8 ? xml_status::declared_encoding_not_utf16
                                            : xml_status::declared_encoding_not_utf8,
                                       name};
    }
    const std::string_view standalone = value("standalone");
    if (bad || (standalone.data() != nullptr && standalone != "yes" && standalone != "no"))
        return malformed;
    skip_space();
    if (q != end)
        return malformed;
    return std::nullopt;
}

} // namespace extraction
