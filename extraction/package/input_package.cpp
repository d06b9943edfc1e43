#include "extraction/package/input_package.hpp"

#include "extraction/base/ascii.hpp"
#include "extraction/base/interrupted_calls.hpp"
#include "extraction/base/limits.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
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
    const ssize_t read =
        retrying_if_interrupted([&] { return pread(descriptor, head.data(), head.size(), 0); });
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
std::optional<std::pair<std::string, std::string>>
same_named_parts(const std::vector<central_record>& parts) {
    std::vector<std::pair<std::string, std::string>> names; // lower case, as given
    names.reserve(parts.size());
    for (const central_record& part : parts)
        names.emplace_back(ascii_lower_case(part.name), part.name);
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

// The package's records, from which its parts are read. A file that starts like a package but
// holds no end record is one cut short.
package_records read_records(const std::string& path, int descriptor, bool looks_like_zip) {
    std::optional<package_records> records;
    try {
        records = read_package_records(descriptor);
    } catch (const fault& failure) {
        throw cannot_open(path, failure.cause);
    }
    if (!records)
        throw cannot_open(
            path, {.code = looks_like_zip ? cause::parts_list_cut_short : cause::not_a_package});
    return std::move(*records);
}

// The names of the other compression methods of ZIP, by the numbers that PKWARE's APPNOTE gives
// them, for the message that refuses them.
std::string compression_method_name(std::uint16_t method) {
    switch (method) {
    case 1:
        return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
        return "Reduce";
    case 6:
        return "Implode";
    case 9:
        return "Deflate64";
    case 10:
        return "PKWARE Implode";
    case 12:
        return "BZIP2";
    case 14:
        return "LZMA";
    case 18:
        return "IBM TERSE";
    case 19:
        return "IBM LZ77";
    case 33:
        return "LZMA2";
    case 20: // the number Zstandard had before 93
    case 93:
        return "ZSTD";
    case 94:
        return "MP3";
    case 95:
        return "XZ";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case 98:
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
    records_ = read_records(path_, file_.get(), looks_like_zip);
    if (const auto names = same_named_parts(records_.parts))
        throw same_named_parts_error(path_, *names);
    try {
        check_parts_apart(records_, [&](std::size_t index) { return entry_name(index); });
    } catch (const fault& failure) {
        throw cannot_open(path_, failure.cause);
    }
}

std::optional<std::size_t> input_package::find_entry(const std::string& name) const {
    const std::string wanted = ascii_lower_case(name);
    for (std::size_t i = 0; i < records_.parts.size(); ++i) {
        if (ascii_lower_case(records_.parts[i].name) == wanted)
            return i;
    }
    return std::nullopt;
}

const std::string& input_package::entry_name(std::size_t index) const {
    return records_.parts.at(index).name;
}

void input_package::read_entry(std::size_t index, std::size_t read_size,
                               const std::function<void(std::string_view)>& on_bytes,
                               inflater deflated_with) const {
    const central_record& record = records_.parts.at(index);
    const std::string& part = record.name;
    // Only the package's own faults are framed here, each where it arises: a fault that on_bytes
    // throws belongs to whoever reads the bytes, and passes on as it is.
    const auto cannot_read = [&](error_cause cause) {
        cause.part = part;
        return read_error(file_step::reading, path_, std::move(cause));
    };
    std::uint64_t data_start = 0;
    try {
        data_start = check_local_header(file_.get(), records_, index, part);
    } catch (const fault& failure) {
        throw cannot_read(failure.cause);
    }

    // The headers tell these before a byte is inflated; that no part holds more than its
    // header declares is checked on the way.
    if ((record.flags & encrypted_flag) != 0)
        throw cannot_read({.code = cause::part_encrypted});
    if (record.method != stored_method && record.method != deflated_method)
        throw cannot_read(
            {.code = cause::compression_method, .detail = compression_method_name(record.method)});
    if (record.size > max_part_size)
        throw cannot_read({.code = cause::part_too_large});

    std::optional<entry_inflater> entry;
    try {
        entry.emplace(file_.get(), data_start, record, deflated_with);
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
