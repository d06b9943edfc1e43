// The reader of Word documents (.docx): streams the body's paragraphs out of the package.
#pragma once

#include "extraction/base/limits.hpp"
#include "extraction/package/input_package.hpp"
#include "extraction/xml/xml_tokenizer.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace extraction {

// Big enough that the parser's per-call overhead vanishes, small enough to stay in the cache.
inline constexpr std::size_t part_read_size = std::size_t{64} * 1024;

// An input document, opened: the package is open and its main document part located.
//
// Paragraphs are those of the body in document order, including the paragraphs of tables,
// content controls, custom XML, smart tags, tracked insertions and moves, and text boxes. A text
// box's paragraphs come right after the paragraph that anchors it, so that they never interrupt
// that paragraph's text. A drop cap and a paragraph whose mark was deleted with changes tracked
// run on into the next paragraph, as Word shows them. Headers, footers, notes, comments and the
// glossary are not read.
//
// A paragraph's text is the text of its runs; a tab gives U+0009, a line break U+000A, a page or
// column break U+000C (as in Word's own plain text), a non-breaking hyphen U+2011 and a symbol
// the character its code names, or in the Symbol font the character the font shows for it (a
// sigma for F073). Other codes in the private range U+F000 to U+F0FF, where symbol fonts put their
// glyphs, stay as they are: the glyph has no standard character, and that code keeps a sentence
// whole. Deleted and moved-away text, field instructions and soft hyphens give nothing.
class document_reader {
public:
    // Throws read_error when the path names no readable Word document.
    explicit document_reader(const std::string& docx_file_path);
    ~document_reader();
    document_reader(const document_reader&) = delete;
    document_reader& operator=(const document_reader&) = delete;

    // Streams the main part and calls on_paragraph with each body paragraph's plain text, in
    // document order. Throws read_error on damaged content and on content past the caps of
    // limits.hpp, and passes on whatever on_paragraph throws.
    // The part is inflated and parsed `read_size` bytes at a time; the tests vary it so that
    // piece boundaries fall everywhere, and read it without the tokenizer's shortcuts too.
    void for_each_paragraph(const std::function<void(std::string_view)>& on_paragraph,
                            std::size_t read_size = part_read_size,
                            xml_shortcuts shortcuts = xml_shortcuts::on);

private:
    input_package package_;
    std::size_t main_part_index_;
};

} // namespace extraction
