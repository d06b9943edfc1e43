#include "extraction/writer/document_writer.hpp"

#include "blank_document_parts.hpp"
#include "extraction/base/interrupted_calls.hpp"
#include "extraction/extraction.hpp"
#include "extraction/writer/atomic_file.hpp"
#include "extraction/writer/package_builder.hpp"
#include "extraction/writer/paragraph_direction.hpp"
#include "extraction/writer/run_content.hpp"
#include "extraction/writer/streamed_source.hpp"
#include "extraction/writer/zip_errors.hpp"
#include "extraction/writer/zip_handle.hpp"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string_view>
#include <unistd.h>

namespace extraction {
namespace {

constexpr std::string_view main_part_name = "word/document.xml";

constexpr std::string_view blank_part(std::string_view name) {
    for (const blank_document::part& part : blank_document::parts) {
        if (part.name == name)
            return part.content;
    }
    return {};
}

// Paragraphs go at the end of the body, just before its section properties, which have to stay
// the body's last child.
constexpr std::string_view blank_main_part = blank_part(main_part_name);
constexpr std::size_t paragraphs_position = blank_main_part.find("<w:sectPr");
static_assert(paragraphs_position != std::string_view::npos,
              "the blank word/document.xml must end its body with a <w:sectPr>");

// The blank main part around the sentences, and the markup around each sentence's run content.
constexpr std::string_view document_head = blank_main_part.substr(0, paragraphs_position);
constexpr std::string_view document_tail = blank_main_part.substr(paragraphs_position);
constexpr std::string_view sentence_start = "<w:p><w:r>";
constexpr std::string_view sentence_end = "</w:r></w:p><w:p/>";
// A right-to-left paragraph is marked as Word marks one: the paragraph is laid out from the
// right (w:bidi), and its run takes the complex-script font and size (w:rtl).
constexpr std::string_view right_to_left_sentence_start =
    "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr>";

std::string_view start_of(std::string_view sentence) {
    return direction_of_paragraph(sentence) == direction::right_to_left
               ? right_to_left_sentence_start
               : sentence_start;
}

// A sentence's paragraph and the empty paragraph after it, written whole.
template <typename xml_output> void append_sentence(xml_output& xml, std::string_view sentence) {
    xml += start_of(sentence);
    run_progress progress;
    append_run_content(xml, sentence, progress, std::numeric_limits<std::uint64_t>::max());
    xml += sentence_end;
}

// The main part's size, known before any of it exists.
std::uint64_t document_xml_size(const std::vector<std::string>& sentences) {
    xml_length length;
    length += document_head;
    for (const std::string& sentence : sentences)
        append_sentence(length, sentence);
    length += document_tail;
    return length.bytes;
}

// word/document.xml made as libzip reads it: the blank part up to its section properties, then
// the sentences' paragraphs, then the rest. The sentences' XML is made in pieces of about
// piece_size bytes, several short sentences to a piece or a long one over many, so that what
// writing holds beside the sentence list stays the same whatever the sentences hold.
class main_part_stream : public streamed_source {
public:
    explicit main_part_stream(const std::vector<std::string>& sentences)
        : streamed_source(document_xml_size(sentences))
        , sentences_(sentences) {}

private:
    void restart() override { at_ = {}; }

    std::string_view next_piece() override {
        if (!at_.head_given) {
            at_.head_given = true;
            return document_head;
        }
        piece_.clear();
        while (at_.sentence < sentences_.size() && piece_.size() < piece_size) {
            const std::string& sentence = sentences_[at_.sentence];
            if (!at_.sentence_started)
                piece_ += start_of(sentence);
            at_.sentence_started = true;
            if (!append_run_content(piece_, sentence, at_.in_sentence, piece_size))
                break;
            piece_ += sentence_end;
            ++at_.sentence;
            at_.sentence_started = false;
            at_.in_sentence = {};
        }
        if (!piece_.empty())
            return piece_;
        if (at_.tail_given)
            return {};
        at_.tail_given = true;
        return document_tail;
    }

    static constexpr std::size_t piece_size = 64 * 1024;

    const std::vector<std::string>& sentences_;
    // How far libzip has read, from the start at each open.
    struct position {
        bool head_given = false;
        bool tail_given = false;
        std::size_t sentence = 0; // the sentence being written
        bool sentence_started = false;
        run_progress in_sentence;
    } at_;
    std::string piece_; // keeps its capacity from one piece to the next
};

// The package's destination for libzip, as a zip_source_function: the open file, written where
// libzip says. libzip asks that it could also read an archive there; this one starts empty, so
// it says there is none and is never read.
class archive_destination {
public:
    explicit archive_destination(int descriptor)
        : descriptor_(descriptor) {}

    archive_destination(const archive_destination&) = delete;
    archive_destination& operator=(const archive_destination&) = delete;

    int failed_errno = 0; // the first failed system call's errno, 0 if none

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
        auto& destination = *static_cast<archive_destination*>(state);
        zip_error_t* error = &destination.error_.error;
        switch (command) {
        case ZIP_SOURCE_STAT:
            zip_error_set(error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_COMMIT_WRITE:   // the caller flushes the file
        case ZIP_SOURCE_ROLLBACK_WRITE: // the caller drops the file
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_WRITE:
            return destination.write(static_cast<const char*>(data), length);
        case ZIP_SOURCE_SEEK_WRITE: {
            const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, error);
            if (seek == nullptr)
                return -1;
            if (lseek(destination.descriptor_, static_cast<off_t>(seek->offset), seek->whence) < 0)
                return destination.system_failure(ZIP_ER_SEEK);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            const off_t offset = lseek(destination.descriptor_, 0, SEEK_CUR);
            return offset < 0 ? destination.system_failure(ZIP_ER_TELL) : offset;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t write(const char* data, zip_uint64_t length) {
        zip_uint64_t written = 0;
        while (written < length) {
            const ssize_t count = retrying_if_interrupted([&] {
                return ::write(descriptor_, data + written,
                               static_cast<std::size_t>(length - written));
            });
            if (count < 0)
                return system_failure(ZIP_ER_WRITE);
            written += static_cast<zip_uint64_t>(count);
        }
        return static_cast<zip_int64_t>(written);
    }

    zip_int64_t system_failure(int zip_error_code) {
        if (failed_errno == 0)
            failed_errno = errno;
        zip_error_set(&error_.error, zip_error_code, errno);
        return -1;
    }

    int descriptor_;
    zip_error_holder error_;
};

// Writes the .docx package into the open file: the blank document's parts with the streamed
// main part in place of its word/document.xml, each deflated.
void write_package(const std::vector<std::string>& sentences, int descriptor,
                   const std::string& path) {
    // Declared before the package, which calls on both until it is gone.
    archive_destination destination(descriptor);
    main_part_stream main_part(sentences);
    zip_error_holder error;
    try {
        zip_source_handle file_source{
            zip_source_function_create(archive_destination::callback, &destination, &error.error)};
        if (!file_source)
            throw package_error(&error.error);
        package_builder package(file_source.get());
        const compression deflated{ZIP_CM_DEFLATE, docx_compression_level};
        for (const blank_document::part& part : blank_document::parts) {
            if (part.name != main_part_name) {
                package.add(part.name, part.content, deflated);
                continue;
            }
            package.add(part.name, main_part.source(), deflated);
        }
        package.close();
    } catch (const package_error& failure) {
        if (main_part.failure)
            std::rethrow_exception(main_part.failure);
        // The file's own failures are known by their errno; what fails in libzip itself is
        // running out of memory or the like.
        throw write_error(path, destination.failed_errno != 0
                                    ? system_failure(destination.failed_errno)
                                    : cause_of_libzip_error(failure.code(), 0, failure.what()));
    }
}

} // namespace

std::string document_xml_with(const std::vector<std::string>& sentences) {
    std::string xml;
    xml.reserve(static_cast<std::size_t>(document_xml_size(sentences)));
    xml += document_head;
    for (const std::string& sentence : sentences)
        append_sentence(xml, sentence);
    xml += document_tail;
    return xml;
}

void export_sentences_to_word(const std::vector<std::string>& sentences,
                              const std::string& output_file_path, temporary_file_kind kind) {
    try {
        atomic_file file(output_file_path, kind);
        write_package(sentences, file.descriptor(), output_file_path);
        file.publish();
    } catch (const std::bad_alloc&) {
        throw write_error(output_file_path, {.code = cause::not_enough_memory});
    }
}

void export_sentences_to_word(const std::vector<std::string>& sentences,
                              const std::string& output_file_path) {
    export_sentences_to_word(sentences, output_file_path,
                             temporary_file_kind::unnamed_where_possible);
}

} // namespace extraction
