#include "extraction/input_package.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace extraction {

namespace {

read_error cannot_open(const std::string& path, error_kind kind, const std::string& cause) {
    return read_error(kind, "cannot open '" + path + "': " + cause);
}

read_error cannot_open(const std::string& path, int error_number) {
    const system_cause cause = cause_of_system_error(error_number, file_access::reading);
    return cannot_open(path, cause.kind, cause.words);
}

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

file_handle open_input_file(const std::string& path) {
    if (path.empty())
        throw read_error(error_kind::not_found,
                         "cannot open the input document: no file path was given");
    file_handle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw cannot_open(path, errno);
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0)
        throw cannot_open(path, errno);
    if (S_ISDIR(status.st_mode))
        throw cannot_open(path, EISDIR);
    return file;
}

// The signature that starts an OLE compound file, the container of Word 97-2003 documents and
// of password-protected (encrypted) Word documents of every version.
constexpr std::array<unsigned char, 8> compound_file_signature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                  0xA1, 0xB1, 0x1A, 0xE1};

// Looks at the first bytes for the mistakes a user can fix, and tells whether the file starts
// like a ZIP package at all.
bool starts_like_zip_package(std::FILE* file, const std::string& path) {
    std::array<unsigned char, compound_file_signature.size()> head{};
    const std::size_t length = std::fread(head.data(), 1, head.size(), file);
    if (std::ferror(file))
        throw cannot_open(path, errno);
    if (length == 0)
        throw cannot_open(path, error_kind::not_a_document,
                          "it is empty, not a Word document (.docx)");
    if (length == head.size() && head == compound_file_signature)
        throw cannot_open(path, error_kind::not_a_document,
                          "it is a Word 97-2003 document (.doc) or a password-protected "
                          "document; it must first be saved as a Word document (.docx) "
                          "without a password");
    if (std::fseek(file, 0, SEEK_SET) != 0)
        throw cannot_open(path, errno);
    return length >= 2 && head[0] == 'P' && head[1] == 'K';
}

zip_handle open_package(const std::string& path) {
    file_handle file = open_input_file(path);
    const bool looks_like_zip = starts_like_zip_package(file.get(), path);

    zip_error_t error;
    zip_error_init(&error);
    const auto failure = [&] {
        const int code = zip_error_code_zip(&error);
        std::string libzip_says = zip_error_strerror(&error);
        zip_error_fini(&error);
        switch (code) {
        case ZIP_ER_NOZIP:
            if (!looks_like_zip)
                return cannot_open(path, error_kind::not_a_document,
                                   "it is not a Word document (.docx)");
            [[fallthrough]];
        case ZIP_ER_INCONS:
        case ZIP_ER_EOF:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_CRC:
            return cannot_open(path, error_kind::damaged,
                               "the file is damaged or incomplete (" + libzip_says + ")");
        case ZIP_ER_MEMORY:
            return cannot_open(path, error_kind::out_of_memory, "there is not enough memory");
        default:
            return cannot_open(path, error_kind::system, libzip_says);
        }
    };
    // The source reads the very file checked above and closes it when it is freed.
    zip_source_handle source(zip_source_filep_create(file.get(), 0, -1, &error));
    if (!source)
        throw failure();
    file.release();
    // Read-only: the input document is never changed.
    zip_handle package(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!package)
        throw failure();
    source.release();
    zip_error_fini(&error);
    return package;
}

} // namespace

read_error damaged_part(const input_package& package, const std::string& part_name,
                        const std::string& cause) {
    return read_error(error_kind::damaged, "cannot read '" + package.path() + "': its part '" +
                                               part_name + "' is damaged (" + cause + ")");
}

input_package::input_package(const std::string& path)
    : path_(path)
    , archive_(open_package(path_)) {}

std::optional<zip_uint64_t> input_package::find_entry(const std::string& name) const {
    const zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::nullopt;
    return static_cast<zip_uint64_t>(index);
}

std::string input_package::entry_name(zip_uint64_t index) const {
    const char* name = zip_get_name(archive_.get(), index, 0);
    return name != nullptr ? name : "";
}

void input_package::read_entry(zip_uint64_t index, std::size_t read_size,
                               const std::function<void(std::string_view)>& on_bytes) const {
    zip_file_handle entry(zip_fopen_index(archive_.get(), index, 0));
    if (!entry)
        throw damaged_part(*this, entry_name(index), zip_strerror(archive_.get()));
    std::vector<char> buffer(read_size);
    for (;;) {
        const zip_int64_t length = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (length < 0)
            throw damaged_part(*this, entry_name(index), zip_file_strerror(entry.get()));
        if (length == 0)
            return;
        on_bytes({buffer.data(), static_cast<std::size_t>(length)});
    }
}

} // namespace extraction
