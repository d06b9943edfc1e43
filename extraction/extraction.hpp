// Everything the window needs from the extraction subsystem.
#pragma once

#include "extraction/errors.hpp"
#include "extraction/sentence_pattern.hpp"

#include <string>
#include <vector>

namespace extraction {

// Every sentence of the document's body that contains `symbol`, in document order.
// Throws read_error when the file is not a readable Word document; never returns a partial list.
std::vector<std::string> find_and_copy_sentences_with_symbol(const std::string& docx_file_path,
                                                             const std::string& symbol);

// Writes a new Word document holding each sentence as a paragraph followed by an empty one,
// replacing any file at the path. Returns only once the file is completely written;
// throws write_error otherwise and leaves the path untouched.
void export_sentences_to_word(const std::vector<std::string>& sentences,
                              const std::string& output_file_path);

} // namespace extraction
