#include "extraction/document_reader.hpp"
#include "extraction/extraction.hpp"

#include <iterator>
#include <new>

namespace extraction {

namespace {

// What one sentence of the list costs besides its text.
constexpr std::size_t sentence_overhead = sizeof(std::string);

} // namespace

std::vector<std::string> find_and_copy_sentences_with_symbol(const std::string& docx_file_path,
                                                             const std::string& symbol) {
    try {
        document_reader document(docx_file_path);
        std::vector<std::string> copied_sentences;
        const sentence_pattern pattern(symbol);
        std::size_t list_bytes = 0;
        document.for_each_paragraph([&](std::string_view paragraph_text) {
            std::vector<std::string> found = pattern.find_all_sentences(paragraph_text);
            for (const std::string& sentence : found)
                list_bytes += sentence.size() + sentence_overhead;
            if (list_bytes > max_sentence_list_bytes)
                throw read_error(error_kind::too_large,
                                 "cannot read '" + docx_file_path +
                                     "': the sentences that hold the symbol come to more than " +
                                     std::to_string(max_sentence_list_bytes >> 20) +
                                     " MiB, more than this program keeps in memory");
            copied_sentences.insert(copied_sentences.end(), std::make_move_iterator(found.begin()),
                                    std::make_move_iterator(found.end()));
        });
        return copied_sentences;
    } catch (const std::bad_alloc&) {
        throw read_error(error_kind::out_of_memory, "cannot read '" + docx_file_path +
                                                        "': there is not enough memory to read it");
    }
}

} // namespace extraction
