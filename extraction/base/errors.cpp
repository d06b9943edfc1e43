#include "extraction/base/errors.hpp"

#include "extraction/base/ascii.hpp"
#include "extraction/base/limits.hpp"

#include <cerrno>
#include <system_error>

namespace extraction {

namespace {

// What a failed system call on a file means to its user.
struct system_cause {
    error_kind kind;
    std::string words; // completes "cannot open 'x': " or "cannot write 'x': "
};

// The one translation of an errno value into a kind and plain words.
system_cause cause_of_system_error(int error_number, file_step step) {
    const bool reading = step != file_step::writing;
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
        return {error_kind::not_found, "the file does not exist"};
    case EACCES:
    case EPERM:
        return {error_kind::no_permission, reading ? "there is no permission to read it"
                                                   : "there is no permission to write it"};
    case EISDIR:
        return {reading ? error_kind::not_a_document : error_kind::not_writable,
                reading ? "it is a folder, not a file" : "it is a folder"};
    case EROFS:
        return {error_kind::not_writable, "the disk is read-only"};
    case ENOSPC:
    case EDQUOT:
        return {error_kind::disk_full, "the disk is full"};
    case EFBIG:
        return {error_kind::too_large, "the file would be larger than the system allows"};
    case EIO:
        return {error_kind::system, "the disk reported an error"};
    case ENOMEM:
        return {error_kind::out_of_memory, "there is not enough memory"};
    case ENAMETOOLONG:
        return {error_kind::invalid_path, "the path is too long"};
    case ELOOP:
        return {error_kind::invalid_path, "the path runs through too many symbolic links"};
    default: {
        std::string words = std::generic_category().message(error_number);
        if (!words.empty())
            words[0] = ascii::to_lower(words[0]);
        return {error_kind::system, words};
    }
    }
}

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

std::string in_binary_units(std::uint64_t bytes) {
    return bytes >= (std::uint64_t{1} << 30) ? std::to_string(bytes >> 30) + " GiB"
                                             : std::to_string(bytes >> 20) + " MiB";
}

// The sentence of a cause, which completes "cannot open 'x': " and the like.
std::string sentence_of(file_step step, const error_cause& cause) {
    const std::string part = quoted(cause.part);
    const auto damaged_package = [](const std::string& words) {
        return "the file is damaged: " + words;
    };
    const auto damaged_part = [&](const std::string& words) {
        return "its part " + part + " is damaged (" + words + ")";
    };
    switch (cause.code) {
    case cause::system:
        return cause_of_system_error(cause.system_error, step).words;
    case cause::not_enough_memory:
        return step == file_step::writing ? "there is not enough memory to write it"
                                          : "there is not enough memory to read it";
    case cause::no_path:
        return "no file path was given";
    case cause::nul_in_path:
        return "the path holds a NUL character (shown as \\0), which no file name can contain";
    case cause::not_an_ordinary_file:
    case cause::output_not_ordinary_file:
        return "it is not an ordinary file";

    case cause::empty_file:
        return "it is empty, not a Word document (.docx)";
    case cause::compound_file:
        return "it is a Word 97-2003 document (.doc) or a password-protected document; it must "
               "first be saved as a Word document (.docx) without a password";
    case cause::not_a_package:
        return "it is not a Word document (.docx)";
    case cause::no_main_part:
        return "it is not a Word document (.docx): the package holds no main document part";
    case cause::not_word_processing:
        return "it is not a Word document (.docx): its main part " + part +
               " is no word-processing document";

    case cause::parts_list_misplaced:
        return "the file is damaged or incomplete (its list of parts is not where its end record "
               "puts it)";
    case cause::parts_list_cut_short:
        return "the file is damaged or incomplete (its list of parts is cut short)";
    case cause::too_many_parts:
        return "it holds " + cause.detail + " parts, more than the " +
               std::to_string(max_package_parts) + " a Word document may hold";
    case cause::parts_list_too_long:
        return "its list of parts takes more than " + in_binary_units(max_central_directory_size) +
               ", more than any Word document's";
    case cause::parts_list_uncertain:
        return damaged_package("it holds two lists of parts, and which one counts is not certain");
    case cause::parts_list_inconsistent:
        return damaged_package("its list of parts does not agree with the records at its end");
    case cause::part_twice:
        return damaged_package("it holds the part " + part + " twice");
    case cause::parts_differ_in_case:
        return damaged_package("it holds the parts " + part + " and " + quoted(cause.detail) +
                               ", whose names differ only in case");
    case cause::part_past_end:
        return damaged_package("its part " + part + " runs past the end of the file");
    case cause::parts_share_data:
        return damaged_package(
            "two of its parts share the same compressed data (" + part + " and " +
            (cause.detail.empty() ? "the part after it" : quoted(cause.detail)) + ")");
    case cause::part_misplaced:
        return damaged_package("its part " + part + " is not where its list of parts puts it");
    case cause::other_local_name:
        return damaged_package("its part " + part + " has another name in its local header");
    case cause::other_local_method:
        return damaged_package("its part " + part +
                               " has another compression method in its local header");
    case cause::other_encryption_flag:
        return damaged_package("its part " + part +
                               " is marked as encrypted in only one of its two headers");
    case cause::other_local_value:
        return damaged_package("its part " + part + " has another " + cause.detail +
                               " in its local header");
    case cause::other_descriptor_value:
        return damaged_package("its part " + part + " has another " + cause.detail +
                               " after its data");

    case cause::header_incomplete:
        return damaged_part("its header is incomplete");
    case cause::part_encrypted:
        return "it is password-protected: its part " + part + " is encrypted";
    case cause::compression_method:
        return "its part " + part + " uses a compression method that Word documents do not use (" +
               cause.detail + ")";
    case cause::part_too_large:
        return "its part " + part + " inflates to more than " + in_binary_units(max_part_size) +
               ", more than any Word document holds";
    case cause::compressed_data_invalid:
        return damaged_part("its compressed data is invalid");
    case cause::compressed_data_ends_early:
        return damaged_part("its compressed data ends early");
    case cause::data_past_end:
        return damaged_part("it runs past the end of the file");
    case cause::holds_more:
        return damaged_part("it holds more than its header declares");
    case cause::holds_less:
        return damaged_part("it holds less than its header declares");
    case cause::checksum_mismatch:
        return damaged_part("its checksum does not match its content");
    case cause::xml: {
        const std::string where = "line " + std::to_string(cause.line) + ", column " +
                                  std::to_string(cause.column) + ": " +
                                  describe(cause.xml, cause.detail);
        return past_a_limit(cause.xml)
                   ? "its part " + part + " holds more than this program keeps in memory (" +
                         where + ")"
                   : damaged_part(where);
    }

    case cause::paragraph_too_long:
        return "a paragraph holds more than " + in_binary_units(max_paragraph_text) + " of text";
    case cause::too_many_text_box_paragraphs:
        return "a paragraph anchors text boxes of more than " +
               std::to_string(max_text_box_paragraphs) + " paragraphs";
    case cause::too_many_sentences:
        return "the sentences that hold the symbol come to more than " +
               in_binary_units(max_sentence_list_bytes) +
               ", more than this program keeps in memory";

    case cause::is_the_input:
        return "it is the input document; choose another name or folder";
    case cause::no_folder_permission:
        return "there is no permission to write in the folder " + quoted(cause.detail);
    case cause::output_is_folder:
        return "it is a folder";
    case cause::output_read_only:
        return "the file is read-only";
    case cause::path_names_no_file:
        return "the path names no file";
    case cause::folder_missing:
        return "the folder " + quoted(cause.detail) + " does not exist";
    case cause::not_a_folder:
        return quoted(cause.detail) + " is not a folder";
    case cause::not_assembled:
        return "the document could not be assembled (" + cause.detail + ")";
    }
    return "an unknown fault";
}

} // namespace

error_kind kind_of(file_step step, const error_cause& cause) {
    switch (cause.code) {
    case cause::system:
        return cause_of_system_error(cause.system_error, step).kind;
    case cause::not_enough_memory:
        return error_kind::out_of_memory;
    case cause::no_path:
    case cause::folder_missing:
    case cause::not_a_folder:
        return error_kind::not_found;
    case cause::nul_in_path:
    case cause::path_names_no_file:
        return error_kind::invalid_path;
    case cause::not_an_ordinary_file:
    case cause::empty_file:
    case cause::compound_file:
    case cause::not_a_package:
    case cause::no_main_part:
    case cause::not_word_processing:
    case cause::part_encrypted:
    case cause::compression_method:
        return error_kind::not_a_document;
    case cause::too_many_parts:
    case cause::parts_list_too_long:
    case cause::part_too_large:
    case cause::paragraph_too_long:
    case cause::too_many_text_box_paragraphs:
    case cause::too_many_sentences:
        return error_kind::too_large;
    case cause::xml:
        return past_a_limit(cause.xml) ? error_kind::too_large : error_kind::damaged;
    case cause::not_assembled:
        return error_kind::system;
    case cause::is_the_input:
        return error_kind::is_the_input;
    case cause::no_folder_permission:
        return error_kind::no_permission;
    case cause::output_is_folder:
    case cause::output_not_ordinary_file:
    case cause::output_read_only:
        return error_kind::not_writable;
    default:
        return error_kind::damaged;
    }
}

std::string error_message(file_step step, const std::string& file, const error_cause& cause) {
    const char* verb = step == file_step::opening   ? "cannot open"
                       : step == file_step::reading ? "cannot read"
                                                    : "cannot write";
    if (cause.code == cause::no_path)
        return std::string(verb) + " the input document: " + sentence_of(step, cause);
    return std::string(verb) + " '" + printable_path(file) + "': " + sentence_of(step, cause);
}

document_error::document_error(file_step step, const std::string& file, error_cause cause)
    : std::runtime_error(error_message(step, file, cause))
    , kind_(kind_of(step, cause))
    , step_(step)
    , file_(file)
    , cause_(std::move(cause)) {}

std::string printable_path(const std::string& path) {
    std::string shown;
    shown.reserve(path.size());
    for (const char character : path) {
        if (character == '\0')
            shown += "\\0";
        else
            shown += character;
    }
    return shown;
}

void check_path(const std::string& path, file_step step) {
    if (path.find('\0') == std::string::npos)
        return;
    if (step == file_step::writing)
        throw write_error(path, {.code = cause::nul_in_path});
    throw read_error(step, path, {.code = cause::nul_in_path});
}

} // namespace extraction
