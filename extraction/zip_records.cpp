#include "extraction/zip_records.hpp"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace extraction {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t data_descriptor_signature = 0x08074b50;
constexpr std::uint16_t zip64_extra_field = 0x0001;

constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
// The end record is looked for where libzip looks for it: within the longest comment it may
// carry and the ZIP64 locator before it.
constexpr std::size_t end_search_size = end_record_size + 0xFFFF + zip64_locator_size;

constexpr std::uint16_t encrypted_flag = 1 << 0;
constexpr std::uint16_t data_descriptor_flag = 1 << 3;
// A 32-bit size or offset of this value stands for one held in the ZIP64 extra field.
constexpr std::uint32_t in_zip64_field = 0xFFFFFFFF;

// The little-endian fields of a record read into memory.
class record_fields {
public:
    explicit record_fields(std::string_view bytes)
        : bytes_(bytes) {}

    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(get(at, 2)); }
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(get(at, 4)); }
    std::uint64_t u64(std::size_t at) const { return get(at, 8); }

private:
    std::uint64_t get(std::size_t at, int width) const {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes_.at(at + i));
        return value;
    }

    std::string_view bytes_;
};

fault damaged(cause code, const std::string& part = {}, std::string detail = {}) {
    return fault({.code = code, .part = part, .detail = std::move(detail)});
}

// The `length` bytes at `offset`, fewer only where the file ends first.
std::string read_at(int descriptor, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = pread(descriptor, bytes.data() + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw fault(system_failure(errno));
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// The content of the extra field `id` among a header's extra fields, if it holds one.
std::optional<std::string_view> find_extra_field(std::string_view extra, std::uint16_t id) {
    while (extra.size() >= 4) {
        const record_fields header(extra);
        const std::size_t size = header.u16(2);
        if (size > extra.size() - 4)
            return std::nullopt;
        if (header.u16(0) == id)
            return extra.substr(4, size);
        extra.remove_prefix(4 + size);
    }
    return std::nullopt;
}

// Replaces, in order, each value that stands for one in the ZIP64 extra field by the next
// 64-bit value there. A value the field does not hold stays as it was.
void widen_from_zip64_field(std::string_view extra, std::initializer_list<std::uint64_t*> values) {
    const std::optional<std::string_view> field = find_extra_field(extra, zip64_extra_field);
    if (!field)
        return;
    const record_fields wide(*field);
    std::size_t at = 0;
    for (std::uint64_t* value : values) {
        if (*value != in_zip64_field)
            continue;
        if (at + 8 > field->size())
            return;
        *value = wide.u64(at);
        at += 8;
    }
}

// Where the central directory lies, as an end record tells it.
struct directory_place {
    std::uint64_t entries;
    std::uint64_t size;
    std::uint64_t offset;
};

// What the end record at `at` in the file says, with its ZIP64 counterpart where it points to
// one; nothing when that does not describe a directory that lies before it in the file.
std::optional<directory_place> read_end_record(int descriptor, const std::string& tail,
                                               std::uint64_t tail_offset, std::size_t at) {
    const record_fields end(std::string_view(tail).substr(at, end_record_size));
    directory_place place{end.u16(10), end.u32(12), end.u32(16)};
    std::uint64_t directory_end = tail_offset + at;
    if (place.entries == 0xFFFF || place.size == in_zip64_field || place.offset == in_zip64_field) {
        if (at >= zip64_locator_size &&
            record_fields(tail).u32(at - zip64_locator_size) == zip64_locator_signature) {
            const std::uint64_t zip64_offset = record_fields(tail).u64(at - zip64_locator_size + 8);
            if (zip64_offset > tail_offset + at)
                return std::nullopt;
            const std::string bytes = read_at(descriptor, zip64_offset, zip64_end_record_size);
            if (bytes.size() < zip64_end_record_size)
                return std::nullopt;
            const record_fields zip64_end(bytes);
            if (zip64_end.u32(0) != zip64_end_record_signature)
                return std::nullopt;
            place = {zip64_end.u64(32), zip64_end.u64(40), zip64_end.u64(48)};
            directory_end = zip64_offset;
        }
    }
    if (place.offset > directory_end || place.size > directory_end - place.offset)
        return std::nullopt;
    return place;
}

} // namespace

std::optional<package_records> read_package_records(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        throw fault(system_failure(errno));
    package_records records;
    records.file_size = static_cast<std::uint64_t>(status.st_size);

    // The end record is the last thing in a package but for its comment; a writer may leave
    // bytes after it, so the last record that describes a directory before it is the one.
    const std::uint64_t tail_offset =
        records.file_size - std::min<std::uint64_t>(records.file_size, end_search_size);
    const std::string tail =
        read_at(descriptor, tail_offset, static_cast<std::size_t>(records.file_size - tail_offset));
    std::optional<directory_place> place;
    bool any_end_record = false;
    for (std::size_t at = tail.size() >= end_record_size ? tail.size() - end_record_size + 1 : 0;
         at-- > 0 && !place;) {
        if (record_fields(tail).u32(at) != end_record_signature)
            continue;
        any_end_record = true;
        place = read_end_record(descriptor, tail, tail_offset, at);
    }
    if (!place) {
        if (!any_end_record)
            return std::nullopt;
        throw damaged(cause::parts_list_outside_file);
    }

    if (place->entries > max_package_parts)
        throw damaged(cause::too_many_parts, {}, std::to_string(place->entries));
    if (place->size > max_central_directory_size)
        throw damaged(cause::parts_list_too_long);
    if (place->entries * central_header_size > place->size)
        throw damaged(cause::parts_list_cut_short);

    const std::string directory =
        read_at(descriptor, place->offset, static_cast<std::size_t>(place->size));
    if (directory.size() < place->size)
        throw damaged(cause::parts_list_cut_short);
    records.parts.reserve(static_cast<std::size_t>(place->entries));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < place->entries; ++i) {
        if (directory.size() - at < central_header_size)
            throw damaged(cause::parts_list_cut_short);
        const record_fields header(std::string_view(directory).substr(at, central_header_size));
        if (header.u32(0) != central_header_signature)
            throw damaged(cause::parts_list_cut_short);
        const std::size_t name_length = header.u16(28);
        const std::size_t extra_length = header.u16(30);
        const std::size_t comment_length = header.u16(32);
        if (directory.size() - at - central_header_size <
            name_length + extra_length + comment_length)
            throw damaged(cause::parts_list_cut_short);
        central_record part;
        part.name = directory.substr(at + central_header_size, name_length);
        part.flags = header.u16(8);
        part.method = header.u16(10);
        part.crc = header.u32(16);
        part.compressed_size = header.u32(20);
        part.size = header.u32(24);
        part.local_header_offset = header.u32(42);
        widen_from_zip64_field(std::string_view(directory).substr(
                                   at + central_header_size + name_length, extra_length),
                               {&part.size, &part.compressed_size, &part.local_header_offset});
        records.parts.push_back(std::move(part));
        at += central_header_size + name_length + extra_length + comment_length;
    }
    return records;
}

namespace {

// The bytes a part takes at least: its local header with its name, and its compressed data.
// The local header's extra fields and a data descriptor after the data may add to that.
std::uint64_t least_end(const central_record& part, std::uint64_t file_size) {
    const std::uint64_t least_size = local_header_size + part.name.size();
    if (part.local_header_offset > file_size || part.compressed_size > file_size)
        return file_size + 1;
    return part.local_header_offset + least_size + part.compressed_size;
}

} // namespace

void check_parts_apart(const package_records& records,
                       const std::function<std::string(std::size_t)>& part_name) {
    struct extent {
        std::uint64_t start;
        std::uint64_t end;
        std::size_t index;
    };
    std::vector<extent> extents;
    extents.reserve(records.parts.size());
    for (std::size_t i = 0; i < records.parts.size(); ++i) {
        const central_record& part = records.parts[i];
        const std::uint64_t end = least_end(part, records.file_size);
        if (end > records.file_size)
            throw damaged(cause::part_past_end, part_name(i));
        extents.push_back({part.local_header_offset, end, i});
    }
    std::sort(extents.begin(), extents.end(),
              [](const extent& a, const extent& b) { return a.start < b.start; });
    // The part reaching furthest so far: one part may span several that follow it.
    const extent* furthest = nullptr;
    for (const extent& each : extents) {
        if (furthest != nullptr && each.start < furthest->end)
            throw damaged(cause::parts_share_data, part_name(furthest->index),
                          part_name(each.index));
        if (furthest == nullptr || each.end > furthest->end)
            furthest = &each;
    }
}

namespace {

// The checksum and sizes a part's content has, as one of its records gives them.
struct content_values {
    std::uint32_t crc;
    std::uint64_t compressed_size;
    std::uint64_t size;
};

bool same_values(const content_values& values, const central_record& part) {
    return values.crc == part.crc && values.compressed_size == part.compressed_size &&
           values.size == part.size;
}

// The value in which `values`, found in the record `where`, differ from the central record's.
fault difference(const content_values& values, const central_record& part, const std::string& name,
                 cause where) {
    return damaged(where, name,
                   values.crc != part.crc                           ? "checksum"
                   : values.compressed_size != part.compressed_size ? "compressed size"
                                                                    : "size");
}

// The ways a data descriptor may be written: with or without its signature, with 32-bit or,
// for a ZIP64 part, 64-bit sizes. The first is the likeliest for a part of that kind.
std::vector<content_values> descriptor_readings(const std::string& bytes, bool zip64) {
    const record_fields fields(bytes);
    std::vector<std::size_t> starts = {0};
    if (bytes.size() >= 4 && fields.u32(0) == data_descriptor_signature)
        starts.insert(starts.begin(), 4); // a checksum may equal the signature
    std::vector<content_values> readings;
    for (const std::size_t at : starts) {
        for (const bool wide : {zip64, !zip64}) {
            if (bytes.size() < at + (wide ? 20 : 12))
                continue;
            readings.push_back(
                wide ? content_values{fields.u32(at), fields.u64(at + 4), fields.u64(at + 12)}
                     : content_values{fields.u32(at), fields.u32(at + 4), fields.u32(at + 8)});
        }
    }
    return readings;
}

} // namespace

void check_local_header(int descriptor, const package_records& records, std::size_t index,
                        const std::string& part_name) {
    const central_record& part = records.parts.at(index);
    const std::string header_bytes =
        read_at(descriptor, part.local_header_offset, local_header_size);
    const record_fields header(header_bytes);
    if (header_bytes.size() < local_header_size || header.u32(0) != local_header_signature)
        throw damaged(cause::part_misplaced, part_name);
    const std::size_t name_length = header.u16(26);
    const std::size_t extra_length = header.u16(28);
    const std::string name_and_extra = read_at(
        descriptor, part.local_header_offset + local_header_size, name_length + extra_length);
    if (name_and_extra.size() < name_length + extra_length)
        throw damaged(cause::part_past_end, part_name);
    if (std::string_view(name_and_extra).substr(0, name_length) != part.name)
        throw damaged(cause::other_local_name, part_name);
    const std::uint16_t flags = header.u16(6);
    if (header.u16(8) != part.method)
        throw damaged(cause::other_local_method, part_name);
    if ((flags & encrypted_flag) != (part.flags & encrypted_flag))
        throw damaged(cause::other_encryption_flag, part_name);

    // Its data must end before the next part begins, as the checks of the whole package could
    // only tell without the local header's extra fields.
    const std::uint64_t data_end = part.local_header_offset + local_header_size + name_length +
                                   extra_length + part.compressed_size;
    std::uint64_t next_start = records.file_size;
    for (const central_record& other : records.parts) {
        if (other.local_header_offset > part.local_header_offset)
            next_start = std::min(next_start, other.local_header_offset);
    }
    if (data_end > records.file_size)
        throw damaged(cause::part_past_end, part_name);
    if (data_end > next_start)
        throw damaged(cause::parts_share_data, part_name);

    const std::string_view extra = std::string_view(name_and_extra).substr(name_length);
    content_values local{header.u32(14), header.u32(18), header.u32(22)};
    widen_from_zip64_field(extra, {&local.size, &local.compressed_size});
    if ((flags & data_descriptor_flag) == 0) {
        if (!same_values(local, part))
            throw difference(local, part, part_name, cause::other_local_value);
        return;
    }
    // A writer that streams puts the values after the data; some repeat them in the local
    // header as well, and a reader may take them from either.
    if (same_values(local, part))
        return;
    const bool zip64 = find_extra_field(extra, zip64_extra_field).has_value();
    const std::vector<content_values> readings =
        descriptor_readings(read_at(descriptor, data_end, 24), zip64);
    if (readings.empty())
        throw damaged(cause::part_past_end, part_name);
    if (std::none_of(readings.begin(), readings.end(),
                     [&](const content_values& values) { return same_values(values, part); }))
        throw difference(readings.front(), part, part_name, cause::other_descriptor_value);
}

} // namespace extraction
