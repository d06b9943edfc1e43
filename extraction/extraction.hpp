// Everything the window needs from the extraction subsystem.
#pragma once

#include "extraction/base/errors.hpp"
#include "extraction/base/limits.hpp"
#include "extraction/rule/sentence_pattern.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace extraction {

// Every sentence of the document's body that contains `symbol`, in document order, read within
// memory_budget. Throws read_error when the file is not a readable Word document, or
// when reading it would go past a cap of limits.hpp, the sentences' among them; never
// returns a partial list.
std::vector<std::string> find_and_copy_sentences_with_symbol(const std::string& docx_file_path,
                                                             const std::string& symbol);

// Throws write_error kind is_the_input when `output_path` names the same file as `input_path`,
// however it is spelt: "./", doubled slashes, a symbolic or a hard link. Writing there would
// replace the document the sentences came from. An output that does not exist yet is fine.
void check_output_is_not_input(const std::string& input_path, const std::string& output_path);

// Writes a new Word document holding each sentence as a paragraph followed by an empty one,
// replacing any file at the path. A sentence whose first strong character is right-to-left
// (Arabic, Hebrew and the like) gets a right-to-left paragraph. Writing holds little beside the
// list, whatever its sentences hold, so that the list with it stays within memory_budget.
// Returns only once the file is completely written; throws write_error otherwise and leaves the
// path untouched.
void export_sentences_to_word(const std::vector<std::string>& sentences,
                              const std::string& output_file_path);

} // namespace extraction
