#include "extraction/document_writer.hpp"

#include "blank_document_parts.hpp"
#include "extraction/atomic_file.hpp"
#include "extraction/extraction.hpp"
#include "extraction/package_builder.hpp"
#include "extraction/paragraph_direction.hpp"
#include "extraction/utf8.hpp"
#include "extraction/zip_errors.hpp"
#include "extraction/zip_handle.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string_view>
#include <unistd.h>
#include <utility>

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

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// A byte that goes into the XML as it is: most of any text, and worth copying in one piece.
constexpr bool is_plain(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>';
}

// How far the content of one run has been written: the next byte of its text, and whether a
// <w:t> is open.
struct run_progress {
    std::size_t at = 0;
    bool text_open = false;
};

// Writes `text` as the content of one run, into a std::string or into an xml_length, from
// `progress` on until `xml` holds at least `enough` bytes, or to its end, which it returns
// whether it has reached. So a sentence's XML can be made in pieces of about `enough` bytes:
// written in one go or in pieces, the bytes are the same. Characters that XML 1.0 cannot hold
// must not make the file unreadable: tabs and breaks become the elements that mean them in
// WordprocessingML, everything else that XML forbids, and any byte that is not UTF-8, becomes
// U+FFFD.
template <typename xml_output>
bool append_run_content(xml_output& xml, std::string_view text, run_progress& progress,
                        std::uint64_t enough) {
    const auto in_text = [&] {
        if (!progress.text_open)
            xml += "<w:t xml:space=\"preserve\">";
        progress.text_open = true;
    };
    const auto element = [&](std::string_view markup) {
        if (progress.text_open)
            xml += "</w:t>";
        progress.text_open = false;
        xml += markup;
    };

    std::size_t& i = progress.at;
    while (i < text.size() && xml.size() < enough) {
        const std::uint64_t room = enough - xml.size();
        std::size_t plain_end = i;
        while (plain_end < text.size() && plain_end - i < room &&
               is_plain(static_cast<unsigned char>(text[plain_end])))
            ++plain_end;
        if (plain_end > i) {
            in_text();
            xml += text.substr(i, plain_end - i);
            i = plain_end;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = utf8::sequence_length(text.substr(i));
            const std::string_view character = text.substr(i, length);
            in_text();
            const bool noncharacter = character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF";
            xml += length == 0 || noncharacter ? replacement_character : character;
            i += length == 0 ? 1 : length;
            continue;
        }
        ++i;
        switch (byte) {
        case '&':
            in_text();
            xml += "&amp;";
            break;
        case '<':
            in_text();
            xml += "&lt;";
            break;
        case '>':
            in_text();
            xml += "&gt;";
            break;
        case '\t':
            element("<w:tab/>");
            break;
        case '\r':
            if (i < text.size() && text[i] == '\n')
                ++i; // CR LF is one line break
            element("<w:br/>");
            break;
        case '\n':
        case '\v':
            element("<w:br/>");
            break;
        case '\f':
            element("<w:br w:type=\"page\"/>");
            break;
        default: // every other C0 control
            in_text();
            xml += replacement_character;
        }
    }
    if (i < text.size())
        return false;
    if (progress.text_open)
        xml += "</w:t>";
    progress.text_open = false;
    return true;
}

// Counts the bytes that append_run_content would write, so that the main part's size is known
// before any of it exists: libzip needs it to write the entry without ZIP64 extensions.
struct xml_length {
    std::uint64_t bytes = 0;
    xml_length& operator+=(std::string_view text) {
        bytes += text.size();
        return *this;
    }
    std::uint64_t size() const { return bytes; }
};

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

std::uint64_t document_xml_size(const std::vector<std::string>& sentences) {
    xml_length length;
    length += document_head;
    for (const std::string& sentence : sentences)
        append_sentence(length, sentence);
    length += document_tail;
    return length.bytes;
}

// word/document.xml made as libzip reads it, for a zip_source_function: the blank part up to its
// section properties, then the sentences' paragraphs, then the rest. The sentences' XML is made
// in pieces of about piece_size bytes, several short sentences to a piece or a long one over
// many, so that what writing holds beside the sentence list stays the same whatever the
// sentences hold.
class main_part_stream {
public:
    explicit main_part_stream(const std::vector<std::string>& sentences)
        : sentences_(sentences)
        , size_(document_xml_size(sentences)) {}

    main_part_stream(const main_part_stream&) = delete;
    main_part_stream& operator=(const main_part_stream&) = delete;

    // What went wrong inside a read, to be thrown again once libzip has given up: exceptions
    // cannot pass through libzip's C.
    std::exception_ptr failure;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
        auto& stream = *static_cast<main_part_stream*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            stream.at_ = {};
            return 0;
        case ZIP_SOURCE_READ:
            try {
                return stream.read(static_cast<char*>(data), length);
            } catch (...) {
                stream.failure = std::current_exception();
                zip_error_set(&stream.error_.error, ZIP_ER_MEMORY, 0);
                return -1;
            }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &stream.error_.error);
            if (status == nullptr)
                return -1;
            status->size = stream.size_;
            status->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&stream.error_.error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&stream.error_.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t read(char* data, zip_uint64_t length) {
        zip_uint64_t given = 0;
        while (given < length && (!at_.pending.empty() || next_piece())) {
            const std::size_t count = static_cast<std::size_t>(
                std::min<zip_uint64_t>(length - given, at_.pending.size()));
            std::memcpy(data + given, at_.pending.data(), count);
            at_.pending.remove_prefix(count);
            given += count;
        }
        return static_cast<zip_int64_t>(given);
    }

    bool next_piece() {
        if (!at_.head_given) {
            at_.head_given = true;
            at_.pending = document_head;
            return true;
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
        if (!piece_.empty()) {
            at_.pending = piece_;
            return true;
        }
        if (at_.tail_given)
            return false;
        at_.tail_given = true;
        at_.pending = document_tail;
        return true;
    }

    static constexpr std::size_t piece_size = 64 * 1024;

    const std::vector<std::string>& sentences_;
    const std::uint64_t size_;
    // How far libzip has read, from the start at each open.
    struct position {
        bool head_given = false;
        bool tail_given = false;
        std::size_t sentence = 0; // the sentence being written
        bool sentence_started = false;
        run_progress in_sentence;
        std::string_view pending; // what is left of the current piece
    } at_;
    std::string piece_; // keeps its capacity from one piece to the next
    zip_error_holder error_;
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
            const ssize_t count =
                ::write(descriptor_, data + written, static_cast<std::size_t>(length - written));
            if (count < 0 && errno == EINTR)
                continue;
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
            zip_source_handle stream{
                zip_source_function_create(main_part_stream::callback, &main_part, &error.error)};
            if (!stream)
                throw package_error(&error.error);
            package.add(part.name, std::move(stream), deflated);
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
