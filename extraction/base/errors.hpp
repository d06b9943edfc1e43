// The errors of reading and writing documents, as data: what was done to which file, and why, as
// a code a program can act on. One formatter turns them into the message a user reads, which
// names the file and the cause in plain words.
//
// The layers below the reader and the writer (the package's records, the inflater, the XML
// tokenizer, the walk over the body) know no file: they throw a `fault` with its cause, and the
// reader or the writer frames it with the file into a read_error or a write_error.
#pragma once

#include "extraction/base/xml_status.hpp"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace extraction {

enum class error_kind {
    not_found,      // no file at the path, or no path at all
    not_a_document, // a file, but no Word document (.docx)
    damaged,        // a Word document whose package or content is broken
    too_large,      // past a limit that keeps time and memory bounded
    no_permission,  // the user may not read the file, or not write the file or folder
    not_writable,   // the path cannot take a new file: a folder, read-only, missing folder
    disk_full,
    is_the_input, // the output path names the input document
    out_of_memory,
    invalid_path, // a path the system cannot use, such as one holding a NUL character
    system,       // any other failure the system reports
};

// What was being done to the file: a message starts "cannot open", "cannot read" or
// "cannot write".
enum class file_step { opening, reading, writing };

// Every cause the program reports. Each gives one sentence and, but for the system's and the
// XML's, one kind.
enum class cause : std::uint8_t {
    system, // a system call failed: `system_error` holds its errno
    not_enough_memory,
    no_path,     // no file path at all
    nul_in_path, // a NUL character, which would make the system open another file
    not_an_ordinary_file,

    // What the input file is, where it is no Word document.
    empty_file,
    compound_file, // a Word 97-2003 document, or a password-protected one of any version
    not_a_package,
    no_main_part,
    not_word_processing, // the main part `part` is no w:document

    // The package's list of parts and the parts' headers.
    parts_list_misplaced, // not where the end record puts it
    parts_list_cut_short,
    too_many_parts, // `detail` holds the number
    parts_list_too_long,
    parts_list_uncertain,    // two end records each describe a list of parts
    parts_list_inconsistent, // the end records disagree with each other or with the list
    part_twice,
    parts_differ_in_case, // `part` and `detail`
    part_past_end,
    parts_share_data, // `part` and `detail`, or the part after it when `detail` is empty
    part_misplaced,   // not where the list of parts puts it
    other_local_name,
    other_local_method,
    other_encryption_flag,
    other_local_value,      // `detail`: "checksum", "size" or "compressed size"
    other_descriptor_value, // the same, in the data descriptor after the part's data

    // One part, while it is read.
    header_incomplete, // a size or an offset that stands for a ZIP64 field it lacks
    part_encrypted,
    compression_method, // `detail` names the method
    part_too_large,
    compressed_data_invalid,
    compressed_data_ends_early,
    data_past_end,
    holds_more,
    holds_less,
    checksum_mismatch,
    xml, // the part is no well-formed XML, or past a cap of the tokenizer: `xml` and its position

    // The text.
    paragraph_too_long,
    too_many_text_box_paragraphs,
    too_many_sentences,

    // The output.
    is_the_input,
    no_folder_permission, // `detail` names the folder
    output_is_folder,
    output_not_ordinary_file,
    output_read_only,
    path_names_no_file,
    folder_missing, // `detail` names the folder
    not_a_folder,   // `detail` names what stands where the folder should
    not_assembled,  // libzip could not make the package: `detail` holds its words
};

struct error_cause {
    cause code;
    std::string part = {};   // the part of the package the cause lies in, where it lies in one
    std::string detail = {}; // what the cause's sentence names besides, as its comment above says
    int system_error = 0;    // of cause::system
    xml_status xml{};        // of cause::xml
    std::uint64_t line = 0, column = 0; // of cause::xml, from 1

    bool operator==(const error_cause&) const = default;
};

// A cause found below the reader and the writer, which do not know the file.
struct fault : std::exception {
    explicit fault(error_cause cause)
        : cause(std::move(cause)) {}
    const char* what() const noexcept override { return "a fault not yet framed with its file"; }
    error_cause cause;
};

class document_error : public std::runtime_error {
public:
    document_error(file_step step, const std::string& file, error_cause cause);

    error_kind kind() const noexcept { return kind_; }
    file_step step() const noexcept { return step_; }
    const std::string& file() const noexcept { return file_; }
    const error_cause& cause() const noexcept { return cause_; }

private:
    error_kind kind_;
    file_step step_;
    std::string file_;
    error_cause cause_;
};

// An input document that cannot be opened or read.
struct read_error : document_error {
    using document_error::document_error;
};

// An output document that cannot be written.
struct write_error : document_error {
    explicit write_error(const std::string& file, error_cause cause)
        : document_error(file_step::writing, file, std::move(cause)) {}
};

// The kind of a cause met at a step, and the message a user reads.
error_kind kind_of(file_step step, const error_cause& cause);
std::string error_message(file_step step, const std::string& file, const error_cause& cause);

// The path as a message shows it. A std::string may hold a NUL character, which would end the
// path early for the system and cut the message short on screen, so it appears as "\0".
std::string printable_path(const std::string& path);

// Throws kind invalid_path (a read_error at opening, a write_error at writing) when no system
// call can take the path as it is: when it holds a NUL character, the system would open another
// file, the one named by what comes before it.
void check_path(const std::string& path, file_step step);

// A cause of a failed system call.
inline error_cause system_failure(int error_number, std::string part = {}) {
    return {.code = cause::system, .part = std::move(part), .system_error = error_number};
}

} // namespace extraction
