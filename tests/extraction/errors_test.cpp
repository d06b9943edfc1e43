// What a user relies on in the words of each cause, and its kind: the one place the wording is
// tested. Every other test compares causes.
#include "extraction/base/ascii.hpp"
#include "extraction/base/errors.hpp"
#include "extraction/writer/zip_errors.hpp"
#include "failure.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using extraction::cause;
using extraction::error_cause;
using extraction::error_kind;
using extraction::file_step;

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

std::string message_of(file_step step, const error_cause& cause) {
    return extraction::document_error(step, file, cause).what();
}

// Every cause at a step it is met at, with a part and a detail where it names them, and its kind.
struct kind_case {
    file_step step;
    error_cause cause;
    error_kind kind;
};

std::vector<kind_case> every_cause() {
    const std::string part = "word/document.xml";
    using enum cause;
    using k = error_kind;
    return {
        // The system's causes take their kind from the errno, reading or writing.
        {file_step::opening, extraction::system_failure(ENOENT), k::not_found},
        {file_step::opening, extraction::system_failure(EACCES), k::no_permission},
        {file_step::writing, extraction::system_failure(EACCES), k::no_permission},
        {file_step::opening, extraction::system_failure(EISDIR), k::not_a_document},
        {file_step::writing, extraction::system_failure(EISDIR), k::not_writable},
        {file_step::writing, extraction::system_failure(ENOSPC), k::disk_full},
        {file_step::reading, extraction::system_failure(EIO), k::system},
        {file_step::writing, extraction::system_failure(EXDEV), k::system},
        {file_step::reading, of(not_enough_memory), k::out_of_memory},
        {file_step::writing, of(not_enough_memory), k::out_of_memory},
        {file_step::opening, of(no_path), k::not_found},
        {file_step::opening, of(nul_in_path), k::invalid_path},
        {file_step::opening, of(not_an_ordinary_file), k::not_a_document},

        {file_step::opening, of(empty_file), k::not_a_document},
        {file_step::opening, of(compound_file), k::not_a_document},
        {file_step::opening, of(not_a_package), k::not_a_document},
        {file_step::opening, of(no_main_part), k::not_a_document},
        {file_step::opening, of(not_word_processing, "xl/workbook.xml"), k::not_a_document},

        {file_step::opening, of(parts_list_misplaced), k::damaged},
        {file_step::opening, of(parts_list_cut_short), k::damaged},
        {file_step::opening, of(too_many_parts, {}, "2000000"), k::too_large},
        {file_step::opening, of(parts_list_too_long), k::too_large},
        {file_step::opening, of(parts_list_uncertain), k::damaged},
        {file_step::opening, of(parts_list_inconsistent), k::damaged},
        {file_step::opening, of(part_twice, part), k::damaged},
        {file_step::opening, of(parts_differ_in_case, part, "Word/Document.xml"), k::damaged},
        {file_step::opening, of(part_past_end, part), k::damaged},
        {file_step::opening, of(parts_share_data, "a", "b"), k::damaged},
        {file_step::reading, of(parts_share_data, "a"), k::damaged},
        {file_step::reading, of(part_misplaced, part), k::damaged},
        {file_step::reading, of(other_local_name, part), k::damaged},
        {file_step::reading, of(other_local_method, part), k::damaged},
        {file_step::reading, of(other_encryption_flag, part), k::damaged},
        {file_step::reading, of(other_local_value, part, "compressed size"), k::damaged},
        {file_step::reading, of(other_descriptor_value, part, "checksum"), k::damaged},

        {file_step::opening, of(header_incomplete, part), k::damaged},
        {file_step::reading, of(part_encrypted, part), k::not_a_document},
        {file_step::reading, of(compression_method, part, "BZIP2"), k::not_a_document},
        {file_step::reading, of(part_too_large, part), k::too_large},
        {file_step::reading, of(compressed_data_invalid, part), k::damaged},
        {file_step::reading, of(compressed_data_ends_early, part), k::damaged},
        {file_step::reading, of(data_past_end, part), k::damaged},
        {file_step::reading, of(holds_more, part), k::damaged},
        {file_step::reading, of(holds_less, part), k::damaged},
        {file_step::reading, of(checksum_mismatch, part), k::damaged},
        {file_step::reading, xml_refusal(extraction::xml_status::mismatched_tag), k::damaged},
        {file_step::reading, xml_refusal(extraction::xml_status::too_many_attributes),
         k::too_large},

        {file_step::reading, of(paragraph_too_long), k::too_large},
        {file_step::reading, of(too_many_text_box_paragraphs), k::too_large},
        {file_step::reading, of(too_many_sentences), k::too_large},

        {file_step::writing, of(is_the_input), k::is_the_input},
        {file_step::writing, of(no_folder_permission, {}, "/home/ann"), k::no_permission},
        {file_step::writing, of(output_is_folder), k::not_writable},
        {file_step::writing, of(output_not_ordinary_file), k::not_writable},
        {file_step::writing, of(output_read_only), k::not_writable},
        {file_step::writing, of(path_names_no_file), k::invalid_path},
        {file_step::writing, of(folder_missing, {}, "/home/ann/gone"), k::not_found},
        {file_step::writing, of(not_a_folder, {}, "/home/ann/notes.txt"), k::not_found},
        {file_step::writing, of(not_assembled, {}, "Internal error"), k::system},
    };
}

bool holds(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Each message says what could not be done to which file, then why in words of its own that
// name the part and the detail of the cause, and, past a limit, the limit.
TEST(error_messages, name_the_file_then_the_cause_in_words_of_its_own) {
    const std::vector<kind_case> cases = every_cause();
    std::set<cause> causes;
    // A system cause may read as one of ours does (a folder where the file belongs): each is
    // compared with those of its own sort.
    std::map<std::string, const kind_case*> ours_by_message, systems_by_message;
    for (const kind_case& c : cases) {
        const extraction::document_error error(c.step, file, c.cause);
        const std::string message = error.what();
        SCOPED_TRACE(message);
        causes.insert(c.cause.code);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.cause(), c.cause);

        const std::string verb = c.step == file_step::opening   ? "cannot open "
                                 : c.step == file_step::reading ? "cannot read "
                                                                : "cannot write ";
        const std::string start =
            verb + (c.cause.code == cause::no_path ? "the input document" : "'" + file + "'") +
            ": ";
        ASSERT_TRUE(message.starts_with(start));
        const std::string sentence = message.substr(start.size());
        EXPECT_FALSE(sentence.empty());
        EXPECT_TRUE(c.cause.part.empty() || holds(sentence, "'" + c.cause.part + "'"))
            << "the part is not named";
        EXPECT_TRUE(holds(sentence, c.cause.detail)) << "the detail is not named";
        EXPECT_TRUE(c.cause.code != cause::xml ||
                    holds(sentence, "line 3, column 16: " +
                                        extraction::describe(c.cause.xml, c.cause.detail)))
            << "the XML refusal is not named with its place";
        EXPECT_TRUE(c.kind != error_kind::too_large ||
                    std::any_of(sentence.begin(), sentence.end(),
                                [](char d) { return d >= '0' && d <= '9'; }))
            << "the limit is not named";

        auto& seen = c.cause.code == cause::system ? systems_by_message : ours_by_message;
        const auto [first, distinct] = seen.emplace(message, &c);
        EXPECT_TRUE(distinct) << "the same message as cause "
                              << static_cast<int>(first->second->cause.code);
    }
    EXPECT_EQ(causes.size(), static_cast<std::size_t>(cause::not_assembled) + 1)
        << "a cause has no row (not_assembled is the last)";
}

// A few messages in full, among them those whose words depend on the step.
TEST(error_messages, read_such_as_these) {
    const std::string open = "cannot open '" + file + "': ";
    const std::string read = "cannot read '" + file + "': ";
    const std::string write = "cannot write '" + file + "': ";
    const std::string part = "word/document.xml";
    using enum cause;
    struct words_case {
        file_step step;
        error_cause cause;
        std::string message;
    };
    const std::vector<words_case> cases = {
        {file_step::opening, extraction::system_failure(ENOENT), open + "the file does not exist"},
        {file_step::opening, extraction::system_failure(EACCES),
         open + "there is no permission to read it"},
        {file_step::writing, extraction::system_failure(EACCES),
         write + "there is no permission to write it"},
        {file_step::reading, of(not_enough_memory), read + "there is not enough memory to read it"},
        {file_step::writing, of(not_enough_memory),
         write + "there is not enough memory to write it"},
        {file_step::opening, of(no_path), "cannot open the input document: no file path was given"},
        {file_step::opening, of(compound_file),
         open + "it is a Word 97-2003 document (.doc) or a password-protected document; it "
                "must first be saved as a Word document (.docx) without a password"},
        {file_step::opening, of(too_many_parts, {}, "2000000"),
         open + "it holds 2000000 parts, more than the 50000 a Word document may hold"},
        {file_step::reading, of(parts_share_data, "a"),
         read + "the file is damaged: two of its parts share the same compressed data ('a' and "
                "the part after it)"},
        {file_step::reading, of(part_encrypted, part),
         read + "it is password-protected: its part 'word/document.xml' is encrypted"},
        {file_step::reading, xml_refusal(extraction::xml_status::mismatched_tag),
         read + "its part 'word/document.xml' is damaged (line 3, column 16: mismatched tag)"},
        {file_step::reading, xml_refusal(extraction::xml_status::too_many_attributes),
         read + "its part 'word/document.xml' holds more than this program keeps in memory "
                "(line 3, column 16: a tag with more than 10000 attributes)"},
        {file_step::reading, of(too_many_sentences),
         read + "the sentences that hold the symbol come to more than 128 MiB, more than this "
                "program keeps in memory"},
        {file_step::writing, of(is_the_input),
         write + "it is the input document; choose another name or folder"},
        {file_step::writing, of(folder_missing, {}, "/home/ann/gone"),
         write + "the folder '/home/ann/gone' does not exist"},
    };
    for (const words_case& c : cases)
        EXPECT_EQ(message_of(c.step, c.cause), c.message);
}

// An errno the program has no words of its own for reads as the system words it, begun in lower
// case to follow the colon.
TEST(error_messages, give_the_systems_words_for_another_errno) {
    std::string words = std::strerror(EXDEV);
    words[0] = extraction::ascii::to_lower(words[0]);
    EXPECT_EQ(message_of(file_step::writing, extraction::system_failure(EXDEV)),
              "cannot write '" + file + "': " + words);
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

// libzip's errors, which only writing meets, are translated in one place.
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
