// The words a user reads for each cause, and its kind: the one place the wording is tested.
// Every other test compares causes.
#include "extraction/errors.hpp"
#include "extraction/zip_errors.hpp"
#include "failure.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using extraction::cause;
using extraction::error_cause;
using extraction::error_kind;
using extraction::file_step;

struct wording_case {
    file_step step;
    error_cause cause;
    error_kind kind;
    std::string message;
};

const std::string file = "/home/ann/Contract.docx";

error_cause of(cause code, std::string part = {}, std::string detail = {}) {
    return {.code = code, .part = std::move(part), .detail = std::move(detail)};
}

error_cause xml_refusal(extraction::xml_status status, std::string detail = {}) {
    return {.code = cause::xml,
            .part = "word/document.xml",
            .detail = std::move(detail),
            .xml = status,
            .line = 3,
            .column = 16};
}

TEST(error_messages, name_the_file_and_the_cause_in_plain_words) {
    const std::string open = "cannot open '" + file + "': ";
    const std::string read = "cannot read '" + file + "': ";
    const std::string write = "cannot write '" + file + "': ";
    const std::string part = "word/document.xml";
    using enum cause;
    using k = error_kind;
    const std::vector<wording_case> cases = {
        // The system's causes take their kind and words from the errno, reading or writing.
        {file_step::opening, extraction::system_failure(ENOENT), k::not_found,
         open + "the file does not exist"},
        {file_step::opening, extraction::system_failure(EACCES), k::no_permission,
         open + "there is no permission to read it"},
        {file_step::writing, extraction::system_failure(EACCES), k::no_permission,
         write + "there is no permission to write it"},
        {file_step::opening, extraction::system_failure(EISDIR), k::not_a_document,
         open + "it is a folder, not a file"},
        {file_step::writing, extraction::system_failure(EISDIR), k::not_writable,
         write + "it is a folder"},
        {file_step::writing, extraction::system_failure(ENOSPC), k::disk_full,
         write + "the disk is full"},
        {file_step::reading, extraction::system_failure(EIO), k::system,
         read + "the disk reported an error"},
        {file_step::writing, extraction::system_failure(EXDEV), k::system,
         write + "invalid cross-device link"},
        {file_step::reading, of(not_enough_memory), k::out_of_memory,
         read + "there is not enough memory to read it"},
        {file_step::writing, of(not_enough_memory), k::out_of_memory,
         write + "there is not enough memory to write it"},
        {file_step::opening, of(no_path), k::not_found,
         "cannot open the input document: no file path was given"},
        {file_step::opening, of(not_an_ordinary_file), k::not_a_document,
         open + "it is not an ordinary file"},

        {file_step::opening, of(empty_file), k::not_a_document,
         open + "it is empty, not a Word document (.docx)"},
        {file_step::opening, of(compound_file), k::not_a_document,
         open + "it is a Word 97-2003 document (.doc) or a password-protected document; it "
                "must first be saved as a Word document (.docx) without a password"},
        {file_step::opening, of(not_a_package), k::not_a_document,
         open + "it is not a Word document (.docx)"},
        {file_step::opening, of(no_main_part), k::not_a_document,
         open + "it is not a Word document (.docx): the package holds no main document part"},
        {file_step::opening, of(not_word_processing, "xl/workbook.xml"), k::not_a_document,
         open + "it is not a Word document (.docx): its main part 'xl/workbook.xml' is no "
                "word-processing document"},

        {file_step::opening, of(parts_list_misplaced), k::damaged,
         open + "the file is damaged or incomplete (its list of parts is not where its end "
                "record puts it)"},
        {file_step::opening, of(parts_list_cut_short), k::damaged,
         open + "the file is damaged or incomplete (its list of parts is cut short)"},
        {file_step::opening, of(too_many_parts, {}, "2000000"), k::too_large,
         open + "it holds 2000000 parts, more than the 50000 a Word document may hold"},
        {file_step::opening, of(parts_list_too_long), k::too_large,
         open + "its list of parts takes more than 8 MiB, more than any Word document's"},
        {file_step::opening, of(parts_list_uncertain), k::damaged,
         open + "the file is damaged: it holds two lists of parts, and which one counts is not "
                "certain"},
        {file_step::opening, of(parts_list_inconsistent), k::damaged,
         open + "the file is damaged: its list of parts does not agree with the records at its "
                "end"},
        {file_step::opening, of(part_twice, part), k::damaged,
         open + "the file is damaged: it holds the part 'word/document.xml' twice"},
        {file_step::opening, of(parts_differ_in_case, part, "Word/Document.xml"), k::damaged,
         open + "the file is damaged: it holds the parts 'word/document.xml' and "
                "'Word/Document.xml', whose names differ only in case"},
        {file_step::opening, of(part_past_end, part), k::damaged,
         open + "the file is damaged: its part 'word/document.xml' runs past the end of the "
                "file"},
        {file_step::opening, of(parts_share_data, "a", "b"), k::damaged,
         open + "the file is damaged: two of its parts share the same compressed data ('a' and "
                "'b')"},
        {file_step::reading, of(parts_share_data, "a"), k::damaged,
         read + "the file is damaged: two of its parts share the same compressed data ('a' and "
                "the part after it)"},
        {file_step::reading, of(part_misplaced, part), k::damaged,
         read + "the file is damaged: its part 'word/document.xml' is not where its list of "
                "parts puts it"},
        {file_step::reading, of(other_local_name, part), k::damaged,
         read + "the file is damaged: its part 'word/document.xml' has another name in its "
                "local header"},
        {file_step::reading, of(other_local_method, part), k::damaged,
         read + "the file is damaged: its part 'word/document.xml' has another compression "
                "method in its local header"},
        {file_step::reading, of(other_encryption_flag, part), k::damaged,
         read + "the file is damaged: its part 'word/document.xml' is marked as encrypted in "
                "only one of its two headers"},
        {file_step::reading, of(other_local_value, part, "compressed size"), k::damaged,
         read + "the file is damaged: its part 'word/document.xml' has another compressed size "
                "in its local header"},
        {file_step::reading, of(other_descriptor_value, part, "checksum"), k::damaged,
         read + "the file is damaged: its part 'word/document.xml' has another checksum after "
                "its data"},

        {file_step::opening, of(header_incomplete, part), k::damaged,
         open + "its part 'word/document.xml' is damaged (its header is incomplete)"},
        {file_step::reading, of(part_encrypted, part), k::not_a_document,
         read + "it is password-protected: its part 'word/document.xml' is encrypted"},
        {file_step::reading, of(compression_method, part, "BZIP2"), k::not_a_document,
         read + "its part 'word/document.xml' uses a compression method that Word documents do "
                "not use (BZIP2)"},
        {file_step::reading, of(part_too_large, part), k::too_large,
         read + "its part 'word/document.xml' inflates to more than 2 GiB, more than any Word "
                "document holds"},
        {file_step::reading, of(compressed_data_invalid, part), k::damaged,
         read + "its part 'word/document.xml' is damaged (its compressed data is invalid)"},
        {file_step::reading, of(compressed_data_ends_early, part), k::damaged,
         read + "its part 'word/document.xml' is damaged (its compressed data ends early)"},
        {file_step::reading, of(data_past_end, part), k::damaged,
         read + "its part 'word/document.xml' is damaged (it runs past the end of the file)"},
        {file_step::reading, of(holds_more, part), k::damaged,
         read + "its part 'word/document.xml' is damaged (it holds more than its header "
                "declares)"},
        {file_step::reading, of(holds_less, part), k::damaged,
         read + "its part 'word/document.xml' is damaged (it holds less than its header "
                "declares)"},
        {file_step::reading, of(checksum_mismatch, part), k::damaged,
         read + "its part 'word/document.xml' is damaged (its checksum does not match its "
                "content)"},
        {file_step::reading, xml_refusal(extraction::xml_status::mismatched_tag), k::damaged,
         read + "its part 'word/document.xml' is damaged (line 3, column 16: mismatched tag)"},
        {file_step::reading, xml_refusal(extraction::xml_status::too_many_attributes), k::too_large,
         read + "its part 'word/document.xml' holds more than this program keeps in memory "
                "(line 3, column 16: a tag with more than 10000 attributes)"},

        {file_step::reading, of(paragraph_too_long), k::too_large,
         read + "a paragraph holds more than 32 MiB of text"},
        {file_step::reading, of(too_many_text_box_paragraphs), k::too_large,
         read + "a paragraph anchors text boxes of more than 100000 paragraphs"},
        {file_step::reading, of(too_many_sentences), k::too_large,
         read + "the sentences that hold the symbol come to more than 128 MiB, more than this "
                "program keeps in memory"},

        {file_step::writing, of(is_the_input), k::is_the_input,
         write + "it is the input document; choose another name or folder"},
        {file_step::writing, of(no_folder_permission, {}, "/home/ann"), k::no_permission,
         write + "there is no permission to write in the folder '/home/ann'"},
        {file_step::writing, of(output_is_folder), k::not_writable, write + "it is a folder"},
        {file_step::writing, of(output_not_ordinary_file), k::not_writable,
         write + "it is not an ordinary file"},
        {file_step::writing, of(output_read_only), k::not_writable,
         write + "the file is read-only"},
        {file_step::writing, of(path_names_no_file), k::invalid_path,
         write + "the path names no file"},
        {file_step::writing, of(folder_missing, {}, "/home/ann/gone"), k::not_found,
         write + "the folder '/home/ann/gone' does not exist"},
        {file_step::writing, of(not_a_folder, {}, "/home/ann/notes.txt"), k::not_found,
         write + "'/home/ann/notes.txt' is not a folder"},
        {file_step::writing, of(not_assembled, {}, "Internal error"), k::system,
         write + "the document could not be assembled (Internal error)"},
    };
    for (const wording_case& c : cases) {
        const extraction::document_error error(c.step, file, c.cause);
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.kind(), c.kind) << c.message;
        EXPECT_EQ(error.cause().code, c.cause.code);
    }
}

TEST(error_messages, show_a_nul_character_in_a_path_as_an_escape_and_tell_reading_from_writing) {
    const std::string path = std::string("/tmp/a") + '\0' + "b.docx";
    try {
        extraction::check_path(path, file_step::opening);
        ADD_FAILURE() << "a NUL character passed";
    } catch (const extraction::read_error& error) {
        EXPECT_EQ(error.kind(), error_kind::invalid_path);
        EXPECT_STREQ(error.what(),
                     "cannot open '/tmp/a\\0b.docx': the path holds a NUL character (shown as "
                     "\\0), which no file name can contain");
    }
    EXPECT_THROW(extraction::check_path(path, file_step::writing), extraction::write_error);
    EXPECT_NO_THROW(extraction::check_path("/tmp/ab.docx", file_step::opening));
    EXPECT_EQ(extraction::printable_path(std::string("\0a\0", 3)), "\\0a\\0");
}

// What libzip reports while it writes a package is translated in one place.
TEST(libzip_errors, become_the_cause_they_mean) {
    struct libzip_case {
        int zip_code;
        int system_code;
        error_cause expected;
    };
    const std::string words = "libzip's words";
    const std::vector<libzip_case> cases = {
        {ZIP_ER_MEMORY, 0, of(cause::not_enough_memory)},
        {ZIP_ER_WRITE, ENOSPC, extraction::system_failure(ENOSPC)},
        {ZIP_ER_SEEK, EINVAL, extraction::system_failure(EINVAL)},
        {ZIP_ER_WRITE, 0, of(cause::not_assembled, {}, words)},
        {ZIP_ER_ZLIB, 0, of(cause::not_assembled, {}, words)},
        {ZIP_ER_INTERNAL, 0, of(cause::not_assembled, {}, words)},
    };
    for (const libzip_case& c : cases)
        EXPECT_EQ(extraction::cause_of_libzip_error(c.zip_code, c.system_code, words), c.expected)
            << "libzip error " << c.zip_code;
}

} // namespace
