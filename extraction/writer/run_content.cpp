#include "extraction/writer/run_content.hpp"

#include "extraction/base/utf8.hpp"

namespace extraction {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// A byte that goes into the XML as it is: most of any text, and worth copying in one piece.
constexpr bool is_plain(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>';
}

} // namespace

template <typename xml_output>
bool append_run_content(xml_output& xml, std::string_view text, run_progress& progress,
                        std::uint64_t enough) {
    const auto in_text = [&] {
        if (!progress.text_open)
            xml += "<w:t xml:space=\"preserve\">";
        progress.text_open = true;
    };
    const auto element = [&](std::string_view markup) {
        if (progress.text_open)
            xml += "</w:t>";
        progress.text_open = false;
        xml += markup;
    };

    std::size_t& i = progress.at;
    while (i < text.size() && xml.size() < enough) {
        const std::uint64_t room = enough - xml.size();
        std::size_t plain_end = i;
        while (plain_end < text.size() && plain_end - i < room &&
               is_plain(static_cast<unsigned char>(text[plain_end])))
            ++plain_end;
        if (plain_end > i) {
            in_text();
            xml += text.substr(i, plain_end - i);
            i = plain_end;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = utf8::sequence_length(text.substr(i));
            const std::string_view character = text.substr(i, length);
            in_text();
            const bool noncharacter = character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF";
            xml += length == 0 || noncharacter ? replacement_character : character;
            i += length == 0 ? 1 : length;
            continue;
        }
        ++i;
        switch (byte) {
        case '&':
            in_text();
            xml += "&amp;";
            break;
        case '<':
            in_text();
            xml += "&lt;";
            break;
        case '>':
            in_text();
            xml += "&gt;";
            break;
        case '\t':
            element("<w:tab/>");
            break;
        case '\r':
            if (i < text.size() && text[i] == '\n')
                ++i; // CR LF is one line break
            element("<w:br/>");
            break;
        case '\n':
        case '\v':
            element("<w:br/>");
            break;
        case '\f':
            element("<w:br w:type=\"page\"/>");
            break;
        default: // every other C0 control
            in_text();
            xml += replacement_character;
        }
    }
    if (i < text.size())
        return false;
    if (progress.text_open)
        xml += "</w:t>";
    progress.text_open = false;
    return true;
}

template bool append_run_content(std::string&, std::string_view, run_progress&, std::uint64_t);
template bool append_run_content(xml_length&, std::string_view, run_progress&, std::uint64_t);

} // namespace extraction
