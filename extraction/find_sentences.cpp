#include "extraction/document_reader.hpp"
#include "extraction/extraction.hpp"

#include <iterator>

namespace extraction {

std::vector<std::string> find_and_copy_sentences_with_symbol(const std::string& docx_file_path,
                                                             const std::string& symbol) {
    document_reader document(docx_file_path);
    std::vector<std::string> copied_sentences;
    const sentence_pattern pattern(symbol);
    document.for_each_paragraph([&](std::string_view paragraph_text) {
        std::vector<std::string> found = pattern.find_all_sentences(paragraph_text);
        copied_sentences.insert(copied_sentences.end(), std::make_move_iterator(found.begin()),
                                std::make_move_iterator(found.end()));
    });
    return copied_sentences;
}

} // namespace extraction
