#include "extraction/document/document_reader.hpp"
#include "extraction/extraction.hpp"

#include <functional>
#include <new>
#include <string_view>

namespace extraction {

namespace {

// What a sentence of `length` bytes costs the list at most: its text with the allocator's header
// and rounding, and its string twice, since the list's room doubles as it grows and the old room
// is held beside the new while the strings move.
constexpr std::size_t sentence_cost(std::size_t length) {
    return length + 32 + 2 * sizeof(std::string);
}

} // namespace

std::vector<std::string> find_and_copy_sentences_with_symbol(const std::string& docx_file_path,
                                                             const std::string& symbol) {
    try {
        document_reader document(docx_file_path);
        std::vector<std::string> copied_sentences;
        const sentence_pattern pattern(symbol);
        std::size_t list_bytes = 0;
        // Each sentence is charged before it is copied, so that not even the sentences of one
        // paragraph take more than the list may.
        const std::function<void(std::string_view)> copy_sentence = [&](std::string_view sentence) {
            list_bytes += sentence_cost(sentence.size());
            if (list_bytes > max_sentence_list_bytes)
                throw read_error(file_step::reading, docx_file_path,
                                 {.code = cause::too_many_sentences});
            copied_sentences.emplace_back(sentence);
        };
        document.for_each_paragraph([&](std::string_view paragraph_text) {
            pattern.find_all_sentences(paragraph_text, copy_sentence);
        });
        return copied_sentences;
    } catch (const std::bad_alloc&) {
        throw read_error(file_step::reading, docx_file_path, {.code = cause::not_enough_memory});
    }
}

} // namespace extraction
