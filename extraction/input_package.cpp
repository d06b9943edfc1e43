#include "extraction/input_package.hpp"

#include "extraction/ascii.hpp"
#include "extraction/limits.hpp"
#include "extraction/zip_errors.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace extraction {

namespace {

read_error cannot_open(const std::string& path, error_cause cause) {
    return read_error(file_step::opening, path, std::move(cause));
}

read_error cannot_open(const std::string& path, int error_number) {
    return cannot_open(path, system_failure(error_number));
}

read_error not_an_ordinary_file(const std::string& path) {
    return cannot_open(path, {.code = cause::not_an_ordinary_file});
}

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens the path for reading if it names an ordinary file. A pipe, a device or a socket could
// block the reader forever or feed it without end, so the file is opened without waiting for
// a writer (and a terminal without becoming ours) and looked at before a byte is read.
descriptor_handle open_input_file(const std::string& path) {
    if (path.empty())
        throw cannot_open(path, {.code = cause::no_path});
    check_path(path, file_step::opening);
    const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        const int error_number = errno;
        // The system refuses to open a socket at all.
        struct stat status {};
        if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
            !S_ISDIR(status.st_mode))
            throw not_an_ordinary_file(path);
        throw cannot_open(path, error_number);
    }
    descriptor_handle descriptor(opened);
    struct stat status {};
    if (fstat(descriptor.get(), &status) != 0)
        throw cannot_open(path, errno);
    if (S_ISDIR(status.st_mode))
        throw cannot_open(path, EISDIR);
    if (!S_ISREG(status.st_mode))
        throw not_an_ordinary_file(path);
    // Reads of an ordinary file never wait, but libzip should see the usual blocking file.
    const int flags = fcntl(descriptor.get(), F_GETFL);
    if (flags < 0 || fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw cannot_open(path, errno);
    return descriptor;
}

// The signature that starts an OLE compound file, the container of Word 97-2003 documents and
// of password-protected (encrypted) Word documents of every version.
constexpr std::array<unsigned char, 8> compound_file_signature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                  0xA1, 0xB1, 0x1A, 0xE1};

// Looks at the first bytes for the mistakes a user can fix, and tells whether the file starts
// like a ZIP package at all.
bool starts_like_zip_package(int descriptor, const std::string& path) {
    std::array<unsigned char, compound_file_signature.size()> head{};
    ssize_t read = 0;
    do
        read = pread(descriptor, head.data(), head.size(), 0);
    while (read < 0 && errno == EINTR);
    if (read < 0)
        throw cannot_open(path, errno);
    const auto length = static_cast<std::size_t>(read);
    if (length == 0)
        throw cannot_open(path, {.code = cause::empty_file});
    if (length == head.size() && head == compound_file_signature)
        throw cannot_open(path, {.code = cause::compound_file});
    return length >= 2 && head[0] == 'P' && head[1] == 'K';
}

// Part names are compared as ASCII without regard to case, whatever the locale.
std::string ascii_lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ascii::to_lower);
    return text;
}

// Two parts whose names differ at most in case, which a package never holds: part names are
// matched without regard to case, so either could be taken for the other.
std::optional<std::pair<std::string, std::string>> same_named_parts(zip_t* archive) {
    std::vector<std::pair<std::string, std::string>> names; // lower case, as given
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name != nullptr)
            names.emplace_back(ascii_lower_case(name), name);
    }
    std::sort(names.begin(), names.end());
    const auto same = std::adjacent_find(names.begin(), names.end(),
                                         [](auto& a, auto& b) { return a.first == b.first; });
    if (same == names.end())
        return std::nullopt;
    return std::pair{same->second, std::next(same)->second};
}

read_error same_named_parts_error(const std::string& path,
                                  const std::pair<std::string, std::string>& names) {
    if (names.first == names.second)
        return cannot_open(path, {.code = cause::part_twice, .part = names.first});
    return cannot_open(
        path, {.code = cause::parts_differ_in_case, .part = names.first, .detail = names.second});
}

// The package's records, read before libzip reads them, so that a package past the limits on
// its parts is refused before any memory is spent on them.
std::optional<package_records> read_records(const std::string& path, int descriptor) {
    try {
        return read_package_records(descriptor);
    } catch (const fault& failure) {
        throw cannot_open(path, failure.cause);
    }
}

// The package in the open file `descriptor`, opened by libzip.
zip_handle open_archive(const std::string& path, int descriptor, bool looks_like_zip) {
    zip_error_holder error;
    const auto failure = [&] {
        if (zip_error_code_zip(&error.error) == ZIP_ER_NOZIP && !looks_like_zip)
            return cannot_open(path, {.code = cause::not_a_package});
        return cannot_open(path, cause_of_libzip_error(&error.error, file_step::opening));
    };
    // libzip reads a descriptor of its own, which shares the file with ours, and closes it when
    // the source is freed.
    descriptor_handle copy(dup(descriptor));
    if (copy.get() < 0)
        throw cannot_open(path, errno);
    file_handle file(fdopen(copy.get(), "rb"));
    if (!file)
        throw cannot_open(path, errno);
    copy.release(); // the file owns it now
    zip_source_handle source(zip_source_filep_create(file.get(), 0, -1, &error.error));
    if (!source)
        throw failure();
    file.release();
    // Read-only: the input document is never changed. libzip's own consistency checks compare
    // every field of the two headers of every part, and so refuse what writers legitimately
    // differ in; ours check what decides the content instead.
    zip_handle package(zip_open_from_source(source.get(), ZIP_RDONLY, &error.error));
    if (!package)
        throw failure();
    source.release(); // the archive owns it now
    return package;
}

// Whether libzip found the parts that our records hold, in the same order: where it took
// another end record for the package's, the two would read different files.
bool lists_the_same_parts(zip_t* archive, const package_records& records) {
    if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(records.parts.size()))
        return false;
    for (std::size_t i = 0; i < records.parts.size(); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (name == nullptr || records.parts[i].name != name)
            return false;
    }
    return true;
}

// The names of the compression methods of ZIP, for the message that refuses them.
std::string compression_method_name(zip_int32_t method) {
    switch (method) {
    case ZIP_CM_SHRINK:
        return "Shrink";
    case ZIP_CM_REDUCE_1:
    case ZIP_CM_REDUCE_2:
    case ZIP_CM_REDUCE_3:
    case ZIP_CM_REDUCE_4:
        return "Reduce";
    case ZIP_CM_IMPLODE:
        return "Implode";
    case ZIP_CM_DEFLATE64:
        return "Deflate64";
    case ZIP_CM_PKWARE_IMPLODE:
        return "PKWARE Implode";
    case ZIP_CM_BZIP2:
        return "BZIP2";
    case ZIP_CM_LZMA:
        return "LZMA";
    case ZIP_CM_TERSE:
        return "IBM TERSE";
    case ZIP_CM_LZ77:
        return "IBM LZ77";
    case ZIP_CM_LZMA2:
        return "LZMA2";
    case 20: // the number Zstandard had before 93
    case 93:
        return "ZSTD";
    case 94:
        return "MP3";
    case ZIP_CM_XZ:
        return "XZ";
    case ZIP_CM_JPEG:
        return "JPEG";
    case ZIP_CM_WAVPACK:
        return "WavPack";
    case ZIP_CM_PPMD:
        return "PPMd";
    default:
        return "method " + std::to_string(method);
    }
}

} // namespace

input_package::input_package(const std::string& path)
    : path_(path)
    , file_(open_input_file(path_)) {
    const bool looks_like_zip = starts_like_zip_package(file_.get(), path_);
    std::optional<package_records> records = read_records(path_, file_.get());
    archive_ = open_archive(path_, file_.get(), looks_like_zip);
    if (!records || !lists_the_same_parts(archive_.get(), *records))
        throw cannot_open(path_, {.code = cause::parts_list_uncertain});
    records_ = std::move(*records);
    if (const auto names = same_named_parts(archive_.get()))
        throw same_named_parts_error(path_, *names);
    try {
        check_parts_apart(records_, [&](std::size_t index) { return entry_name(index); });
    } catch (const fault& failure) {
        throw cannot_open(path_, failure.cause);
    }
}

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
                               const std::function<void(std::string_view)>& on_bytes,
                               inflater deflated_with) const {
    const std::string part = entry_name(index);
    // Only the package's own faults are framed here, each where it arises: a fault that on_bytes
    // throws belongs to whoever reads the bytes, and passes on as it is.
    const auto cannot_read = [&](error_cause cause) {
        cause.part = part;
        return read_error(file_step::reading, path_, std::move(cause));
    };
    try {
        check_local_header(file_.get(), records_, index, part);
    } catch (const fault& failure) {
        throw cannot_read(failure.cause);
    }
    zip_stat_t declared;
    zip_stat_init(&declared);
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                    ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC;
    if (zip_stat_index(archive_.get(), index, 0, &declared) != 0 ||
        (declared.valid & needed) != needed)
        throw cannot_read({.code = cause::header_incomplete});

    // The headers tell these before a byte is inflated; that no part holds more than its
    // header declares is checked on the way.
    if (declared.encryption_method != ZIP_EM_NONE)
        throw cannot_read({.code = cause::part_encrypted});
    if (declared.comp_method != ZIP_CM_STORE && declared.comp_method != ZIP_CM_DEFLATE)
        throw cannot_read({.code = cause::compression_method,
                           .detail = compression_method_name(declared.comp_method)});
    if (declared.size > max_part_size)
        throw cannot_read({.code = cause::part_too_large});

    std::optional<entry_inflater> entry;
    try {
        entry.emplace(archive_.get(), index, declared, deflated_with);
    } catch (const fault& failure) {
        throw cannot_read(failure.cause);
    }
    std::vector<char> buffer(read_size);
    for (;;) {
        std::size_t length = 0;
        try {
            length = entry->read(buffer);
        } catch (const fault& failure) {
            throw cannot_read(failure.cause);
        }
        if (length == 0)
            return;
        on_bytes({buffer.data(), length});
    }
}

} // namespace extraction
