#include "extraction/package/zip_records.hpp"

#include "extraction/base/interrupted_calls.hpp"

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
// The end record is looked for where other readers look for it: within the longest comment it
// may carry, and the ZIP64 locator before it, from the end of the file.
constexpr std::size_t end_search_size = end_record_size + 0xFFFF + zip64_locator_size;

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
        const ssize_t got = retrying_if_interrupted([&] {
            return pread(descriptor, bytes.data() + done, length - done,
                         static_cast<off_t>(offset + done));
        });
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
// 64-bit value there. Returns false when the field does not hold a value that stands for one.
bool widen_from_zip64_field(std::string_view extra, std::initializer_list<std::uint64_t*> values) {
    const std::string_view field = find_extra_field(extra, zip64_extra_field).value_or("");
    const record_fields wide(field);
    std::size_t at = 0;
    for (std::uint64_t* value : values) {
        if (*value != in_zip64_field)
            continue;
        if (at + 8 > field.size())
            return false;
        *value = wide.u64(at);
        at += 8;
    }
    return true;
}

// Where the central directory lies, as an end record tells it, with what the record says of the
// disks: a package is one file, its directory on disk 0, all of it on that disk.
struct directory_place {
    std::uint64_t entries;
    std::uint64_t size;
    std::uint64_t offset;
    bool on_one_disk;
};

// A value of the end record, which may stand for the one in the ZIP64 end record, or else must
// agree with it.
bool agrees(std::uint64_t narrow, std::uint64_t placeholder, std::uint64_t wide) {
    return narrow == placeholder || narrow == wide;
}

// The directory that the end record at `end_at` in the file describes, with its ZIP64 records
// where their locator stands right before it: one that ends exactly where these records begin.
// Nothing when it describes none; a fault when the ZIP64 records that the locator announces are
// not right before it.
std::optional<directory_place> read_end_record(int descriptor, std::string_view bytes,
                                               std::uint64_t end_at) {
    const record_fields end(bytes);
    directory_place place{end.u16(10), end.u32(12), end.u32(16),
                          end.u16(4) == 0 && end.u16(6) == 0 && end.u16(8) == end.u16(10)};
    std::uint64_t directory_end = end_at;
    const std::string locator =
        end_at >= zip64_locator_size
            ? read_at(descriptor, end_at - zip64_locator_size, zip64_locator_size)
            : std::string();
    if (locator.size() == zip64_locator_size &&
        record_fields(locator).u32(0) == zip64_locator_signature) {
        // Its locator names the ZIP64 end record, whose own length says where it ends: right
        // where the locator begins, or the two do not belong together.
        const record_fields located(locator);
        const std::uint64_t locator_at = end_at - zip64_locator_size;
        const std::uint64_t zip64_at = located.u64(8);
        const std::string zip64_bytes =
            zip64_at < locator_at ? read_at(descriptor, zip64_at, zip64_end_record_size) : "";
        const record_fields zip64_end(zip64_bytes);
        if (zip64_bytes.size() < zip64_end_record_size ||
            zip64_end.u32(0) != zip64_end_record_signature ||
            zip64_end.u64(4) < zip64_end_record_size - 12 ||
            zip64_end.u64(4) != locator_at - zip64_at - 12)
            throw damaged(cause::parts_list_inconsistent);
        const directory_place wide{zip64_end.u64(32), zip64_end.u64(40), zip64_end.u64(48),
                                   located.u32(4) == 0 && located.u32(16) <= 1 &&
                                       zip64_end.u32(16) == 0 && zip64_end.u32(20) == 0 &&
                                       zip64_end.u64(24) == zip64_end.u64(32)};
        const bool narrow_agrees = agrees(end.u16(4), 0xFFFF, 0) && agrees(end.u16(6), 0xFFFF, 0) &&
                                   agrees(end.u16(8), 0xFFFF, zip64_end.u64(24)) &&
                                   agrees(end.u16(10), 0xFFFF, wide.entries) &&
                                   agrees(end.u32(12), in_zip64_field, wide.size) &&
                                   agrees(end.u32(16), in_zip64_field, wide.offset);
        if (!narrow_agrees)
            throw damaged(cause::parts_list_inconsistent);
        place = wide;
        directory_end = zip64_at;
    }
    if (place.offset > directory_end || place.size != directory_end - place.offset ||
        place.entries > place.size / central_header_size)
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

    // The end record is the last thing in a package but for its comment, which may be cut short
    // or followed by bytes a writer left. A signature in the comment or in those bytes is taken
    // for no end record unless a directory ends right before it; where two describe one, the
    // package holds two lists of parts, and readers differ in which they take.
    const std::uint64_t tail_offset =
        records.file_size - std::min<std::uint64_t>(records.file_size, end_search_size);
    const std::string tail =
        read_at(descriptor, tail_offset, static_cast<std::size_t>(records.file_size - tail_offset));
    std::optional<directory_place> place;
    std::optional<fault> damage;
    bool any_end_record = false;
    for (std::size_t at = tail.size() >= end_record_size ? tail.size() - end_record_size + 1 : 0;
         at-- > 0;) {
        if (record_fields(tail).u32(at) != end_record_signature)
            continue;
        any_end_record = true;
        std::optional<directory_place> found;
        try {
            found = read_end_record(descriptor, std::string_view(tail).substr(at, end_record_size),
                                    tail_offset + at);
        } catch (const fault& failure) {
            damage = damage.value_or(failure);
        }
        if (found && place)
            throw damaged(cause::parts_list_uncertain);
        if (found)
            place = found;
    }
    if (!any_end_record)
        return std::nullopt;
    // ZIP64 records that do not belong together leave open which directory a reader takes.
    if (damage)
        throw fault(*damage);
    if (!place)
        throw damaged(cause::parts_list_misplaced);
    if (!place->on_one_disk)
        throw damaged(cause::parts_list_inconsistent);

    if (place->entries > max_package_parts)
        throw damaged(cause::too_many_parts, {}, std::to_string(place->entries));
    if (place->size > max_central_directory_size)
        throw damaged(cause::parts_list_too_long);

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
        if (header.u16(34) != 0)
            throw damaged(cause::parts_list_inconsistent);
        if (!widen_from_zip64_field(std::string_view(directory).substr(
                                        at + central_header_size + name_length, extra_length),
                                    {&part.size, &part.compressed_size, &part.local_header_offset}))
            throw damaged(cause::header_incomplete, part.name);
        records.parts.push_back(std::move(part));
        at += central_header_size + name_length + extra_length + comment_length;
    }
    // Bytes after the last entry could hold entries that a reader going by the directory's size
    // rather than by its count would read.
    if (at != directory.size())
        throw damaged(cause::parts_list_inconsistent);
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

std::uint64_t check_local_header(int descriptor, const package_records& records, std::size_t index,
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
    const std::uint64_t data_start =
        part.local_header_offset + local_header_size + name_length + extra_length;
    const std::uint64_t data_end = data_start + part.compressed_size;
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
    // A value left standing for a ZIP64 field that is missing differs from the central one.
    widen_from_zip64_field(extra, {&local.size, &local.compressed_size});
    if ((flags & data_descriptor_flag) == 0) {
        if (!same_values(local, part))
            throw difference(local, part, part_name, cause::other_local_value);
        return data_start;
    }
    // A writer that streams puts the values after the data; some repeat them in the local
    // header as well, and a reader may take them from either.
    if (same_values(local, part))
        return data_start;
    const bool zip64 = find_extra_field(extra, zip64_extra_field).has_value();
    const std::vector<content_values> readings =
        descriptor_readings(read_at(descriptor, data_end, 24), zip64);
    if (readings.empty())
        throw damaged(cause::part_past_end, part_name);
    if (std::none_of(readings.begin(), readings.end(),
                     [&](const content_values& values) { return same_values(values, part); }))
        throw difference(readings.front(), part, part_name, cause::other_descriptor_value);
    return data_start;
}

} // namespace extraction
