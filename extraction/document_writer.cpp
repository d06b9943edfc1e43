#include "extraction/document_writer.hpp"

#include "blank_document_parts.hpp"
#include "extraction/extraction.hpp"
#include "extraction/utf8.hpp"
#include "extraction/zip_handle.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string_view>
#include <sys/stat.h>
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

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// A byte that goes into the XML as it is: most of any text, and worth copying in one piece.
constexpr bool is_plain(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>';
}

// Writes `text` as the content of one run. Characters that XML 1.0 cannot hold must not make
// the file unreadable: tabs and breaks become the elements that mean them in WordprocessingML,
// everything else that XML forbids, and any byte that is not UTF-8, becomes U+FFFD.
void append_run_content(std::string& xml, std::string_view text) {
    bool text_open = false;
    const auto in_text = [&] {
        if (!text_open)
            xml += "<w:t xml:space=\"preserve\">";
        text_open = true;
    };
    const auto element = [&](std::string_view markup) {
        if (text_open)
            xml += "</w:t>";
        text_open = false;
        xml += markup;
    };

    for (std::size_t i = 0; i < text.size();) {
        std::size_t plain_end = i;
        while (plain_end < text.size() && is_plain(static_cast<unsigned char>(text[plain_end])))
            ++plain_end;
        if (plain_end > i) {
            in_text();
            xml.append(text, i, plain_end - i);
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
    if (text_open)
        xml += "</w:t>";
}

[[noreturn]] void fail(const std::string& path, error_kind kind, std::string_view cause) {
    throw write_error(kind, "cannot write '" + path + "': " + std::string(cause));
}

[[noreturn]] void fail(const std::string& path, int error_number) {
    const system_cause cause = cause_of_system_error(error_number, file_access::writing);
    fail(path, cause.kind, cause.words);
}

// In libzip's own words: what fails here is running out of memory or the like.
[[noreturn]] void fail(const std::string& path, zip_error_t* error) {
    fail(path,
         zip_error_code_zip(error) == ZIP_ER_MEMORY ? error_kind::out_of_memory
                                                    : error_kind::system,
         std::string("the document could not be assembled (") + zip_error_strerror(error) + ")");
}

// A zip_error_t of our own, with the message libzip allocates in it freed.
struct zip_error_holder {
    zip_error_t error;
    zip_error_holder() { zip_error_init(&error); }
    ~zip_error_holder() { zip_error_fini(&error); }
    zip_error_holder(const zip_error_holder&) = delete;
    zip_error_holder& operator=(const zip_error_holder&) = delete;
};

// The complete .docx package, as the bytes of a ZIP archive: the blank document's parts with
// `main_part` in place of its word/document.xml, each deflated.
std::string package_with(std::string_view main_part, const std::string& path) {
    zip_error_holder opening;
    zip_source_handle buffer{zip_source_buffer_create(nullptr, 0, 0, &opening.error)};
    if (!buffer)
        fail(path, &opening.error);
    zip_handle archive{zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &opening.error)};
    if (!archive)
        fail(path, &opening.error);
    // The archive now holds the buffer; our own reference keeps the written bytes past zip_close.
    zip_source_keep(buffer.get());

    for (const blank_document::part& part : blank_document::parts) {
        const std::string_view content = part.name == main_part_name ? main_part : part.content;
        zip_source_handle source{
            zip_source_buffer(archive.get(), content.data(), content.size(), 0)};
        const zip_int64_t index =
            source ? zip_file_add(archive.get(), std::string(part.name).c_str(), source.get(), 0)
                   : -1;
        if (index < 0)
            fail(path, zip_get_error(archive.get()));
        source.release();
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                     ZIP_CM_DEFLATE, docx_compression_level) != 0)
            fail(path, zip_get_error(archive.get()));
    }
    if (zip_close(archive.get()) != 0)
        fail(path, zip_get_error(archive.get()));
    archive.release();

    zip_stat_t written;
    zip_stat_init(&written);
    if (zip_source_stat(buffer.get(), &written) != 0 || zip_source_open(buffer.get()) != 0)
        fail(path, zip_source_error(buffer.get()));
    std::string bytes(written.size, '\0');
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    if (read != static_cast<zip_int64_t>(bytes.size()))
        fail(path, zip_source_error(buffer.get()));
    return bytes;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the user may not change the file. The mode bits are looked at besides access(), which
// lets the superuser write anything: a file that nobody may write counts as read-only for all.
bool is_read_only(const std::string& path, const struct stat& status) {
    return access(path.c_str(), W_OK) != 0 || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Fails unless `path` can take a new file: the mode of the file already there, if any.
std::optional<mode_t> check_output_path(const std::string& path, const std::string& folder) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            fail(path, error_kind::not_writable, "it is a folder");
        if (!S_ISREG(status.st_mode))
            fail(path, error_kind::not_writable, "it is not an ordinary file");
        if (is_read_only(path, status))
            fail(path, error_kind::not_writable, "the file is read-only");
        return status.st_mode & 07777;
    }
    if (errno != ENOENT && errno != ENOTDIR)
        fail(path, errno);
    if (path.empty() || path.back() == '/')
        fail(path, error_kind::invalid_path, "the path names no file");
    if (stat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            fail(path, error_kind::not_found, "the folder '" + folder + "' does not exist");
        fail(path, errno);
    }
    if (!S_ISDIR(status.st_mode))
        fail(path, error_kind::not_found, "'" + folder + "' is not a folder");
    return std::nullopt;
}

// A new file in the output's folder, removed again unless it is renamed over the output path.
class temporary_file {
public:
    temporary_file(const std::string& folder, const std::string& output_path)
        : output_path_(output_path) {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = folder + "/.sentrova-" + std::to_string(random()) + ".tmp";
            // Created with 0666 so that the umask (or a default ACL) gives it the permissions
            // of any other new file of the user.
            descriptor_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor_ >= 0)
                return;
            if (errno != EEXIST)
                break;
        }
        const int error_number = errno;
        path_.clear();
        switch (error_number) {
        case EACCES:
        case EPERM:
            fail(output_path_, error_kind::no_permission,
                 "the folder '" + folder + "' may not be written");
        case EROFS:
            fail(output_path_, error_kind::not_writable,
                 "the folder '" + folder + "' is on a read-only disk");
        default:
            fail(output_path_, error_number);
        }
    }

    ~temporary_file() {
        if (descriptor_ >= 0)
            close(descriptor_);
        if (!path_.empty())
            unlink(path_.c_str());
    }

    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    void set_mode(mode_t mode) {
        if (fchmod(descriptor_, mode) != 0)
            fail(output_path_, errno);
    }

    // Writes all of `bytes` and waits until they are on the disk.
    void write_fully(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = write(descriptor_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                fail(output_path_, errno);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
#ifdef __APPLE__
        // fsync() on macOS leaves the data in the drive's cache; F_FULLFSYNC does not, but not
        // every file system offers it.
        if (fcntl(descriptor_, F_FULLFSYNC) != 0 && fsync(descriptor_) != 0)
            fail(output_path_, errno);
#else
        if (fsync(descriptor_) != 0)
            fail(output_path_, errno);
#endif
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (close(descriptor) != 0)
            fail(output_path_, errno);
    }

    void rename_over_output() {
        if (rename(path_.c_str(), output_path_.c_str()) != 0) {
            switch (errno) {
            case EACCES:
            case EPERM:
                fail(output_path_, error_kind::no_permission, "the file may not be replaced");
            case EISDIR:
                fail(output_path_, error_kind::not_writable, "it is a folder");
            default:
                fail(output_path_, errno);
            }
        }
        path_.clear();
    }

private:
    std::string output_path_;
    std::string path_; // empty once there is no temporary file to remove
    int descriptor_ = -1;
};

// The file under its new name is only as lasting as the folder entry that names it. The file is
// complete by now, so a folder that cannot be flushed does not undo the save.
void flush_folder(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

// Replaces whatever is at `path` with `bytes` at once, so that a failure leaves the path as it
// was rather than holding half a file.
void save_atomically(std::string_view bytes, const std::string& path) {
    const std::string folder = folder_of(path);
    const std::optional<mode_t> replaced_mode = check_output_path(path, folder);
    temporary_file file(folder, path);
    if (replaced_mode)
        file.set_mode(*replaced_mode);
    file.write_fully(bytes);
    file.rename_over_output();
    flush_folder(folder);
}

} // namespace

std::string document_xml_with(const std::vector<std::string>& sentences) {
    constexpr std::string_view before = blank_main_part.substr(0, paragraphs_position);
    constexpr std::string_view after = blank_main_part.substr(paragraphs_position);
    constexpr std::string_view sentence_start = "<w:p><w:r>";
    constexpr std::string_view sentence_end = "</w:r></w:p><w:p/>";
    constexpr std::size_t text_markup =
        std::string_view("<w:t xml:space=\"preserve\"></w:t>").size();

    std::size_t expected_size = before.size() + after.size();
    for (const std::string& sentence : sentences)
        expected_size +=
            sentence_start.size() + text_markup + sentence.size() + sentence_end.size();
    std::string xml;
    xml.reserve(expected_size);

    xml += before;
    for (const std::string& sentence : sentences) {
        xml += sentence_start;
        append_run_content(xml, sentence);
        xml += sentence_end;
    }
    xml += after;
    return xml;
}

void export_sentences_to_word(const std::vector<std::string>& sentences,
                              const std::string& output_file_path) {
    const std::string main_part = document_xml_with(sentences);
    const std::string package = package_with(main_part, output_file_path);
    save_atomically(package, output_file_path);
}

} // namespace extraction
