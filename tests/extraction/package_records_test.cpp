// The checks of a package's ZIP records: what writers legitimately do differently (extra fields
// in one header only, times, versions, data descriptors, bytes after the end) is read, and what
// changes the content another program would see (another name, method, checksum or size, parts
// that share bytes or run past the end) is refused. Packages are written field by field here,
// so that each row shapes its headers the way one writer does; every row is read with each
// inflater the build holds.
#include "docx_builder.hpp"
#include "extraction/base/errors.hpp"
#include "extraction/extraction.hpp"
#include "extraction/package/entry_inflater.hpp"
#include "extraction/package/input_package.hpp"
#include "failure.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using extraction::cause;
using extraction::error_kind;
using extraction::inflater;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string main_part = "word/document.xml";
// Contains the § that the whole-document reads search for, and is compared in full with what they
// return.
const std::string sentence = "One § sentence in a package.";

// ---------------------------------------------------------------------------------------------
// Writing a package field by field

std::string raw_deflate(const std::string& content) {
    // The braces zero the allocator fields, which zlib reads during initialisation; zero there
    // selects its own allocator.
    z_stream stream{};
    // The negative window size asks for a bare deflate stream without zlib's header and trailer,
    // which is the form a ZIP part of method 8 holds.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // `deflateBound` is asked after initialisation, so it takes the settings into account. With
    // that much room a single call with `Z_FINISH` can complete the stream, and any status but
    // `Z_STREAM_END` counts as failure.
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // The length is taken while the stream still exists, and the stream is released before the
    // status is looked at, so the throw below leaks nothing.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

// Writes the lowest byte first: 0x04034b50 in four bytes becomes 50 4B 03 04. Bits above `width`
// bytes are dropped without notice, so a length of 65536 written in two bytes would read as 0.
void append_le(std::string& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes += static_cast<char>(value & 0xFF);
}

// One part, with what each of its two headers says. By default the two agree, as a plain
// writer has them.
struct zip_part {
    // The members outside `local` and `central` are the values written to the central directory,
    // while `local` has its own copy of those that the local header repeats. A test makes the
    // headers disagree by changing one side. `data` is written as it stands, whatever the sizes
    // claim.
    std::string name;
    std::string data; // as stored: compressed, or the content itself
    std::uint16_t method = 8;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;

    struct local_fields {
        std::string name;
        std::uint16_t version = 20;
        std::uint16_t flags = 0;
        std::uint16_t method = 8;
        std::uint16_t time = 0x6000;
        std::uint16_t date = 0x5921;
        std::uint32_t crc = 0;
        std::uint32_t compressed_size = 0;
        std::uint32_t size = 0;
        std::string extra;
        std::optional<std::uint16_t> extra_length; // as the header gives it, if not the truth
    } local;

    // What the directory entry says beyond the shared values above. There is no second name or
    // method here: those come from the part itself.
    struct central_fields {
        std::uint16_t made_by = 20;
        std::uint16_t version = 20;
        std::uint16_t flags = 0;
        std::uint16_t time = 0x6000;
        std::uint16_t date = 0x5921;
        std::uint32_t external_attributes = 0;
        std::string extra;
        std::string comment;
        bool zip64 = false;                  // sizes and offset in a ZIP64 extra field
        std::optional<std::uint64_t> offset; // where it says the local header is
    } central;

    std::string after_data; // a data descriptor
};

// The checksum and `size` are taken from the content, `compressed_size` from the stored bytes. For
// a part that is not deflated the two sizes are equal. The local values are copied at the end, so
// a later change to the part does not reach its local header by itself.
zip_part make_part(const std::string& name, const std::string& content, bool deflated = true) {
    zip_part part;
    part.name = name;
    part.data = deflated ? raw_deflate(content) : content;
    part.method = deflated ? 8 : 0;
    part.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                static_cast<uInt>(content.size())));
    part.compressed_size = part.data.size();
    part.size = content.size();
    part.local.name = name;
    part.local.method = part.method;
    part.local.crc = part.crc;
    part.local.compressed_size = static_cast<std::uint32_t>(part.compressed_size);
    part.local.size = static_cast<std::uint32_t>(part.size);
    return part;
}

// What the end record says, where it is not what a plain writer writes.
struct end_fields {
    std::uint16_t disk = 0;
    std::optional<std::uint16_t> entries_on_disk; // if not the count of parts
    std::optional<std::uint16_t> entries;         // the total, if not the count of parts
    std::string comment;
    std::optional<std::uint16_t> comment_length; // as the record gives it, if not the truth
};

struct zip_layout {
    std::vector<zip_part> parts;
    bool zip64_end = false; // a ZIP64 end record and locator before the end record
    // With zip64_end: the end record's own fields hold the values, not the ZIP64 placeholders.
    bool zip64_values_in_end_record = false;
    std::int64_t zip64_locator_shift = 0; // where the locator points, from its record
    std::string after_entries;            // counted in the directory's size
    std::string before_end_records;       // not counted
    end_fields end;
    std::string after_end;
};

// The content's length is written before it, without the four bytes of id and length: 16 bytes of
// content make a field of 20.
std::string extra_field(std::uint16_t id, const std::string& content) {
    std::string field;
    append_le(field, id, 2);
    append_le(field, content.size(), 2);
    return field + content;
}

// The local headers with their data, for a package whose first byte is at `start` in the file.
// Gives where each local header is.
std::string local_records(const zip_layout& layout, std::uint64_t start,
                          std::vector<std::uint64_t>& offsets) {
    std::string zip;
    for (const zip_part& part : layout.parts) {
        offsets.push_back(start + zip.size());
        append_le(zip, 0x04034b50, 4);
        append_le(zip, part.local.version, 2);
        append_le(zip, part.local.flags, 2);
        append_le(zip, part.local.method, 2);
        append_le(zip, part.local.time, 2);
        append_le(zip, part.local.date, 2);
        append_le(zip, part.local.crc, 4);
        append_le(zip, part.local.compressed_size, 4);
        append_le(zip, part.local.size, 4);
        append_le(zip, part.local.name.size(), 2);
        append_le(zip, part.local.extra_length.value_or(part.local.extra.size()), 2);
        zip += part.local.name + part.local.extra + part.data + part.after_data;
    }
    return zip;
}

// The central directory of `layout`'s parts, whose local headers are at `offsets`, and the end
// records after it, for a directory at `directory_offset` in the file.
std::string end_records(const zip_layout& layout, const std::vector<std::uint64_t>& offsets,
                        std::uint64_t directory_offset) {
    std::string zip;
    for (std::size_t i = 0; i < layout.parts.size(); ++i) {
        const zip_part& part = layout.parts[i];
        const std::uint64_t offset = part.central.offset.value_or(offsets[i]);
        std::string extra = part.central.extra;
        if (part.central.zip64) {
            std::string wide;
            append_le(wide, part.size, 8);
            append_le(wide, part.compressed_size, 8);
            append_le(wide, offset, 8);
            extra = extra_field(0x0001, wide) + extra;
        }
        const auto narrow = [&](std::uint64_t value) {
            return part.central.zip64 ? 0xFFFFFFFF : value;
        };
        append_le(zip, 0x02014b50, 4);
        append_le(zip, part.central.made_by, 2);
        append_le(zip, part.central.version, 2);
        append_le(zip, part.central.flags, 2);
        append_le(zip, part.method, 2);
        append_le(zip, part.central.time, 2);
        append_le(zip, part.central.date, 2);
        append_le(zip, part.crc, 4);
        append_le(zip, narrow(part.compressed_size), 4);
        append_le(zip, narrow(part.size), 4);
        append_le(zip, part.name.size(), 2);
        append_le(zip, extra.size(), 2);
        append_le(zip, part.central.comment.size(), 2);
        append_le(zip, 0, 2); // disk
        append_le(zip, 0, 2); // internal attributes
        append_le(zip, part.central.external_attributes, 4);
        append_le(zip, narrow(offset), 4);
        zip += part.name + extra + part.central.comment;
    }
    zip += layout.after_entries;
    const std::uint64_t directory_size = zip.size();
    zip += layout.before_end_records;
    const std::uint64_t count = layout.parts.size();
    const bool placeholders = layout.zip64_end && !layout.zip64_values_in_end_record;
    if (layout.zip64_end) {
        const std::uint64_t zip64_end_offset = directory_offset + zip.size();
        append_le(zip, 0x06064b50, 4);
        append_le(zip, 44, 8);
        append_le(zip, 45, 2);
        append_le(zip, 45, 2);
        append_le(zip, 0, 4);
        append_le(zip, 0, 4);
        append_le(zip, count, 8);
        append_le(zip, count, 8);
        append_le(zip, directory_size, 8);
        append_le(zip, directory_offset, 8);
        append_le(zip, 0x07064b50, 4);
        append_le(zip, 0, 4);
        append_le(zip, zip64_end_offset + layout.zip64_locator_shift, 8);
        append_le(zip, 1, 4);
    }
    append_le(zip, 0x06054b50, 4);
    append_le(zip, layout.end.disk, 2);
    append_le(zip, layout.end.disk, 2);
    append_le(zip, placeholders ? 0xFFFF : layout.end.entries_on_disk.value_or(count), 2);
    append_le(zip, placeholders ? 0xFFFF : layout.end.entries.value_or(count), 2);
    append_le(zip, placeholders ? 0xFFFFFFFF : directory_size, 4);
    append_le(zip, placeholders ? 0xFFFFFFFF : directory_offset, 4);
    append_le(zip, layout.end.comment_length.value_or(layout.end.comment.size()), 2);
    return zip + layout.end.comment;
}

std::string serialise(const zip_layout& layout) {
    std::vector<std::uint64_t> offsets;
    const std::string local = local_records(layout, 0, offsets);
    return local + end_records(layout, offsets, local.size()) + layout.after_end;
}

// A plain document of three parts whose body holds `sentence`, the main part last.
zip_layout document_layout(bool deflated = true) {
    const std::vector<docx_builder::part> parts =
        docx_builder::document_parts("<w:p><w:r><w:t>" + sentence + "</w:t></w:r></w:p>");
    zip_layout layout;
    for (const docx_builder::part& part : parts)
        layout.parts.push_back(make_part(part.name, part.content, deflated));
    return layout;
}

// The reference points into `layout.parts`, so adding a part may leave it dangling; a row has to
// finish with it first. A missing name throws, so that a row cannot shape nothing and still pass.
zip_part& part_named(zip_layout& layout, const std::string& name) {
    for (zip_part& part : layout.parts) {
        if (part.name == name)
            return part;
    }
    throw std::runtime_error("no part " + name);
}

// The checksum and sizes moved after the data, as a writer that streams puts them.
enum class descriptor_shape { signed_32, unsigned_32, signed_64 };

// Takes the checksum and sizes as they are at the call, so changes to the part have to come first.
// Both headers get the flag for a descriptor, and the directory keeps the real values. Clearing
// `after_data` means a second call replaces the descriptor instead of adding another.
void stream_part(zip_part& part, descriptor_shape shape) {
    part.local.flags |= 8;
    part.central.flags |= 8;
    part.local.crc = 0;
    part.local.compressed_size = 0;
    part.local.size = 0;
    part.after_data.clear();
    if (shape != descriptor_shape::unsigned_32)
        append_le(part.after_data, 0x08074b50, 4);
    // Only the two sizes widen; the checksum keeps four bytes. The descriptors are thus 16, 12 and
    // 24 bytes long for `signed_32`, `unsigned_32` and `signed_64`. Rows that damage one byte of a
    // descriptor count on these positions.
    const int width = shape == descriptor_shape::signed_64 ? 8 : 4;
    append_le(part.after_data, part.crc, 4);
    append_le(part.after_data, part.compressed_size, width);
    append_le(part.after_data, part.size, width);
}

void stream_every_part(zip_layout& layout, descriptor_shape shape) {
    for (zip_part& part : layout.parts)
        stream_part(part, shape);
}

// The growth hint .NET's packaging library writes into every local header and not into the
// central directory: a signature, the padding's size, and zeros.
std::string growth_hint(std::size_t padding) {
    // A padding of 512 gives 516 bytes of content and, with id and length, a field of 520.
    std::string content;
    append_le(content, 0xA028, 2);
    append_le(content, padding, 2);
    content.append(padding, '\0');
    return extra_field(0xA220, content);
}

// The package's parts listed once more, in a second central directory and end record of their
// own at `directory_offset`: a second list of parts that any reader could take for the one.
std::string second_directory(const zip_layout& layout, std::uint64_t directory_offset) {
    std::vector<std::uint64_t> offsets;
    local_records(layout, 0, offsets);
    zip_layout copy = layout;
    copy.end = {};
    return end_records(copy, offsets, directory_offset);
}

const std::string hidden_sentence = "Hidden § clause: the tenant waives every right.";

// A stored picture, last in the package, whose bytes hold another main part and a second list
// of the package's parts that points at it: a reader taking that list reads the hidden sentence.
void hide_a_list_of_parts_in_a_picture(zip_layout& layout) {
    layout.parts.push_back(make_part("word/media/image1.png", "", false));
    std::vector<std::uint64_t> offsets;
    const std::uint64_t picture_data_at = local_records(layout, 0, offsets).size();
    offsets.pop_back();
    zip_layout hidden;
    hidden.parts.push_back(make_part(
        main_part,
        docx_builder::document_xml("<w:p><w:r><w:t>" + hidden_sentence + "</w:t></w:r></w:p>")));
    std::vector<std::uint64_t> hidden_offsets;
    const std::string hidden_main = local_records(hidden, picture_data_at, hidden_offsets);
    zip_layout second = layout;
    second.parts.pop_back();
    part_named(second, main_part) = hidden.parts.front();
    part_named(second, main_part).central.offset = hidden_offsets.front();
    layout.parts.back() = make_part(
        "word/media/image1.png",
        hidden_main + end_records(second, offsets, picture_data_at + hidden_main.size()), false);
}

// ---------------------------------------------------------------------------------------------
// Reading a package as the reader does, with a given inflater

// The main part's content, read after the package relationships, as the reader reads them.
std::string read_main_part(const fs::path& path, inflater which) {
    const extraction::input_package package(path.string());
    std::string content;
    for (const std::string& name : {std::string("_rels/.rels"), main_part}) {
        content.clear();
        const std::optional<std::size_t> index = package.find_entry(name);
        if (!index)
            throw std::runtime_error("no part " + name);
        package.read_entry(
            *index, 4096, [&](std::string_view bytes) { content.append(bytes); }, which);
    }
    return content;
}

// Becomes the end of a test's name, so it has to consist of characters GoogleTest allows there.
std::string name_of(inflater which) {
    return which == inflater::isal ? "isal" : "zlib";
}

// The main part as Python's zipfile module reads it, or nothing where Python is not there.
std::optional<std::string> main_part_as_python_reads_it(const fs::path& path) {
    const test_support::command_result result = test_support::run_command(
        "python3 -c 'import sys, zipfile; "
        "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' " +
        test_support::shell_quote(path.string()) + " " + main_part + " 2>&1");
    if (result.exit_code == 127)
        return std::nullopt;
    return result.output;
}

// `name` goes into the test's name, which allows letters, digits and underscores and has to be
// unique within the suite. `shape` changes a fresh layout in place.
struct shape_case {
    const char* name;
    std::function<void(zip_layout&)> shape;
    // Set for a package that is refused: the cause of the refusal, all of them the file's
    // damage. Where it names no part, which parts it names is not compared.
    std::optional<extraction::error_cause> refused = std::nullopt;
};

void PrintTo(const shape_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<shape_case> shape_cases() {
    const auto main = [](zip_layout& layout) -> zip_part& { return part_named(layout, main_part); };
    const auto main_refused = [](cause code, std::string detail = {}) {
        return extraction::error_cause{
            .code = code, .part = std::string(main_part), .detail = std::move(detail)};
    };
    return {
        {"plain", [](zip_layout&) {}},
        {"growth_hint_in_every_local_header",
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts)
                 part.local.extra = growth_hint(512);
         }},
        {"other_extra_fields_in_each_header",
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts) {
                 part.local.extra = extra_field(0x5455, std::string(9, '\x01'));
                 part.central.extra = extra_field(0x7875, std::string(11, '\x02'));
             }
         }},
        {"other_times_in_the_local_headers",
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts) {
                 part.local.time = 0x1234;
                 part.local.date = 0x4321;
             }
         }},
        {"other_versions_attributes_and_comments",
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts) {
                 part.local.version = 45;
                 part.central.version = 20;
                 part.central.made_by = 0x031E;
                 part.central.external_attributes = 0x81A40000;
                 part.central.comment = "a comment";
                 part.local.flags |= 0x0800; // names in UTF-8, in one header only
             }
         }},
        {"info_zip_to_a_pipe",
         // Sizes in the local header and zeros for the checksum, the real values after the data.
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts) {
                 stream_part(part, descriptor_shape::signed_32);
                 part.local.compressed_size = static_cast<std::uint32_t>(part.compressed_size);
                 part.local.size = static_cast<std::uint32_t>(part.size);
             }
         }},
        {"archive_utility",
         // Only the compressed size in the local header.
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts) {
                 stream_part(part, descriptor_shape::signed_32);
                 part.local.compressed_size = static_cast<std::uint32_t>(part.compressed_size);
             }
         }},
        {"zip64_local_headers_of_minizip",
         // Version 45 and the sizes in a ZIP64 extra field of the local header only.
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts) {
                 part.local.version = 45;
                 part.local.compressed_size = 0xFFFFFFFF;
                 part.local.size = 0xFFFFFFFF;
                 std::string wide;
                 append_le(wide, part.size, 8);
                 append_le(wide, part.compressed_size, 8);
                 part.local.extra = extra_field(0x0001, wide);
             }
         }},
        {"bytes_after_the_end_record",
         [](zip_layout& layout) { layout.after_end = std::string(512, '\0'); }},
        {"signed_data_descriptors",
         [](zip_layout& layout) { stream_every_part(layout, descriptor_shape::signed_32); }},
        {"unsigned_data_descriptors",
         [](zip_layout& layout) { stream_every_part(layout, descriptor_shape::unsigned_32); }},
        {"zip64_data_descriptors",
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts) {
                 stream_part(part, descriptor_shape::signed_64);
                 std::string wide(16, '\0');
                 part.local.compressed_size = 0xFFFFFFFF;
                 part.local.size = 0xFFFFFFFF;
                 part.local.extra = extra_field(0x0001, wide);
             }
         }},
        {"zip64_central_directory",
         [](zip_layout& layout) {
             for (zip_part& part : layout.parts)
                 part.central.zip64 = true;
             layout.zip64_end = true;
         }},
        {"stored_parts", [](zip_layout& layout) { layout = document_layout(false); }},

        {"another_name_in_the_local_header",
         [=](zip_layout& layout) { main(layout).local.name = "word/document.xmm"; },
         main_refused(cause::other_local_name)},
        {"another_method_in_the_local_header",
         [=](zip_layout& layout) { main(layout).local.method = 0; },
         main_refused(cause::other_local_method)},
        {"encrypted_in_the_local_header_only",
         [=](zip_layout& layout) { main(layout).local.flags |= 1; },
         main_refused(cause::other_encryption_flag)},
        {"another_checksum_in_the_local_header",
         [=](zip_layout& layout) { main(layout).local.crc ^= 1; },
         main_refused(cause::other_local_value, "checksum")},
        {"another_size_in_the_local_header",
         [=](zip_layout& layout) { main(layout).local.size += 1; },
         main_refused(cause::other_local_value, "size")},
        {"another_compressed_size_in_the_local_header",
         [=](zip_layout& layout) { main(layout).local.compressed_size -= 1; },
         main_refused(cause::other_local_value, "compressed size")},
        {"another_checksum_after_the_data",
         [=](zip_layout& layout) {
             stream_part(main(layout), descriptor_shape::signed_32);
             main(layout).after_data[4] ^= 1;
         },
         main_refused(cause::other_descriptor_value, "checksum")},
        {"another_size_after_the_data",
         [=](zip_layout& layout) {
             stream_part(main(layout), descriptor_shape::unsigned_32);
             main(layout).after_data[8] ^= 1;
         },
         main_refused(cause::other_descriptor_value, "size")},
        {"another_name_in_the_local_header_of_the_relationships",
         [](zip_layout& layout) { part_named(layout, "_rels/.rels").local.name = "_rels/.relz"; },
         extraction::error_cause{.code = cause::other_local_name, .part = "_rels/.rels"}},
        {"central_entries_pointing_at_one_local_header",
         [](zip_layout& layout) {
             zip_part copy = part_named(layout, main_part);
             copy.name = "word/copy.xml";
             copy.local.name = copy.name;
             copy.central.offset = 0; // where the first part's local header is
             layout.parts.push_back(copy);
         },
         extraction::error_cause{.code = cause::parts_share_data}},
        {"overlapping_parts",
         // A second entry whose local header lies inside the first one's compressed data.
         [](zip_layout& layout) {
             zip_part& first = layout.parts.front();
             zip_part inner = make_part("word/inner.xml", "<inner/>");
             const std::uint64_t header_at = 30 + first.name.size() + first.local.extra.size();
             std::string inner_bytes;
             append_le(inner_bytes, 0x04034b50, 4);
             inner_bytes += std::string(22, '\0');
             append_le(inner_bytes, inner.name.size(), 2);
             append_le(inner_bytes, 0, 2);
             first.data = inner_bytes + inner.name + first.data;
             first.compressed_size = first.data.size();
             first.local.compressed_size = static_cast<std::uint32_t>(first.compressed_size);
             inner.central.offset = header_at;
             layout.parts.push_back(inner);
         },
         extraction::error_cause{.code = cause::parts_share_data}},
        {"part_running_past_the_end_of_the_file",
         [=](zip_layout& layout) {
             main(layout).compressed_size += 1 << 20;
             main(layout).local.compressed_size += 1 << 20;
         },
         main_refused(cause::part_past_end)},
        {"local_header_extra_length_running_into_the_next_part",
         // Only the local header tells where the data begins: a damaged length of its extra
         // fields moves the data onto the part after it.
         [](zip_layout& layout) {
             std::rotate(layout.parts.begin(), layout.parts.end() - 1, layout.parts.end());
             zip_part& first = layout.parts.front();
             first.local.extra_length = static_cast<std::uint16_t>(first.local.extra.size() + 8);
         },
         main_refused(cause::parts_share_data)},

        // The records at the end of the package, which say where its list of parts is. Read
        // where there is no doubt which list any reader takes, refused where readers differ.
        {"comment_after_the_end_record",
         [](zip_layout& layout) { layout.end.comment = "a comment"; }},
        {"comment_running_past_the_end_of_the_file",
         [](zip_layout& layout) {
             layout.end.comment = "cut short";
             layout.end.comment_length = 200;
         }},
        {"zip64_locator_before_an_end_record_that_holds_the_values",
         [](zip_layout& layout) {
             layout.zip64_end = true;
             layout.zip64_values_in_end_record = true;
         }},
        {"second_list_of_parts_inside_a_stored_picture", hide_a_list_of_parts_in_a_picture,
         extraction::error_cause{.code = cause::parts_list_uncertain}},
        {"two_complete_lists_of_parts",
         [](zip_layout& layout) {
             layout.after_end = second_directory(layout, serialise(layout).size());
         },
         extraction::error_cause{.code = cause::parts_list_uncertain}},
        {"list_of_parts_inside_the_end_records_comment",
         [](zip_layout& layout) {
             layout.end.comment = second_directory(layout, serialise(layout).size());
         },
         extraction::error_cause{.code = cause::parts_list_uncertain}},
        {"end_record_saying_disk_1", [](zip_layout& layout) { layout.end.disk = 1; },
         extraction::error_cause{.code = cause::parts_list_inconsistent}},
        {"count_on_this_disk_other_than_the_total",
         [](zip_layout& layout) { layout.end.entries_on_disk = 2; },
         extraction::error_cause{.code = cause::parts_list_inconsistent}},
        {"spare_bytes_after_the_last_entry",
         [](zip_layout& layout) { layout.after_entries = std::string(16, '\0'); },
         extraction::error_cause{.code = cause::parts_list_inconsistent}},
        {"entry_past_the_count",
         [](zip_layout& layout) {
             layout.end.entries = 2;
             layout.end.entries_on_disk = 2;
         },
         extraction::error_cause{.code = cause::parts_list_inconsistent}},
        {"zip64_locator_before_an_end_record_of_other_values",
         [](zip_layout& layout) {
             layout.zip64_end = true;
             layout.zip64_values_in_end_record = true;
             layout.end.entries = 2;
             layout.end.entries_on_disk = 2;
         },
         extraction::error_cause{.code = cause::parts_list_inconsistent}},
        {"list_of_parts_not_ending_where_the_end_record_begins",
         [](zip_layout& layout) { layout.before_end_records = std::string(32, '\0'); },
         extraction::error_cause{.code = cause::parts_list_misplaced}},
        {"list_of_parts_not_ending_where_the_zip64_end_record_begins",
         [](zip_layout& layout) {
             layout.zip64_end = true;
             layout.before_end_records = std::string(32, '\0');
         },
         extraction::error_cause{.code = cause::parts_list_misplaced}},
        {"zip64_locator_pointing_elsewhere",
         [](zip_layout& layout) {
             layout.zip64_end = true;
             layout.zip64_locator_shift = -20;
         },
         extraction::error_cause{.code = cause::parts_list_inconsistent}},
        {"size_standing_for_a_zip64_field_that_is_missing",
         [=](zip_layout& layout) {
             main(layout).size = 0xFFFFFFFF;
             main(layout).local.size = 0xFFFFFFFF;
         },
         main_refused(cause::header_incomplete)},
    };
}

class package_shape : public testing::TestWithParam<std::tuple<shape_case, inflater>> {};

TEST_P(package_shape, is_read_or_refused_as_any_other_reader_would) {
    const auto& [c, which] = GetParam();
    zip_layout layout = document_layout();
    c.shape(layout);
    test_support::temp_dir dir;
    const fs::path path = dir / "shaped.docx";
    test_support::write_file(path, serialise(layout));
    if (!c.refused) {
        EXPECT_THAT(read_main_part(path, which), HasSubstr(sentence));
        EXPECT_THAT(extraction::find_and_copy_sentences_with_symbol(path.string(), "§"),
                    ElementsAre(sentence));
        if (const std::optional<std::string> python = main_part_as_python_reads_it(path)) {
            EXPECT_THAT(*python, HasSubstr(sentence));
        }
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                read_main_part(path, which);
            else
                extraction::find_and_copy_sentences_with_symbol(path.string(), "§");
            ADD_FAILURE() << "no read_error";
        } catch (const extraction::read_error& error) {
            EXPECT_EQ(error.kind(), error_kind::damaged) << error.what();
            if (c.refused->part.empty())
                EXPECT_EQ(error.cause().code, c.refused->code) << error.what();
            else
                EXPECT_EQ(error.cause(), *c.refused) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(reader, package_shape,
                         testing::Combine(testing::ValuesIn(shape_cases()),
                                          testing::ValuesIn(extraction::built_inflaters().begin(),
                                                            extraction::built_inflaters().end())),
                         [](const testing::TestParamInfo<std::tuple<shape_case, inflater>>& info) {
                             // Gives names such as "plain_zlib", by which one shape with one
                             // inflater can be run alone.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    name_of(std::get<1>(info.param));
                         });

// A package of more parts than any document holds, or whose list of parts takes more room than
// any document's, is refused from its end record, before the memory its list would take is spent.
// At the limit it is read.
TEST(package_records, packages_past_the_limits_on_their_list_of_parts_are_refused) {
    struct limit_case {
        const char* name;
        std::uint64_t parts;
        std::size_t comment_size;                       // of each part added
        std::optional<extraction::error_cause> refusal; // none where the package is read
    };
    // The last case has few parts but long comments: 147 added parts of 60000 bytes each come to
    // 8820000 bytes of directory. The length of one comment still fits its 16-bit field. The
    // second case expects the count, one above the limit, as the detail.
    const std::vector<limit_case> cases = {
        {"as many parts as allowed", extraction::max_package_parts, 0, std::nullopt},
        {"one part too many", extraction::max_package_parts + 1, 0,
         extraction::error_cause{.code = cause::too_many_parts, .detail = "50001"}},
        {"a list of parts too long", 150, 60'000,
         extraction::error_cause{.code = cause::parts_list_too_long}},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        zip_layout layout = document_layout();
        // Counting starts after the document's own parts, so that the total is exactly `c.parts`.
        // One more or fewer would put the first two cases on the wrong side of the limit.
        for (std::uint64_t i = layout.parts.size(); i < c.parts; ++i) {
            // The added parts are empty and stored, which keeps the file small and spares a
            // deflate call for each of tens of thousands.
            layout.parts.push_back(make_part("media/" + std::to_string(i), "", false));
            layout.parts.back().central.comment.assign(c.comment_size, 'c');
        }
        // The plain end record counts parts in 16 bits, and a larger number would be cut there. A
        // count of 50001 still fits, so this takes effect only with a higher limit.
        layout.zip64_end = c.parts > 0xFFFF;
        test_support::temp_dir dir;
        const fs::path path = dir / "parts.docx";
        test_support::write_file(path, serialise(layout));
        if (!c.refusal) {
            EXPECT_THAT(extraction::find_and_copy_sentences_with_symbol(path.string(), "§"),
                        ElementsAre(sentence));
            continue;
        }
        try {
            extraction::find_and_copy_sentences_with_symbol(path.string(), "§");
            ADD_FAILURE() << "no read_error";
        } catch (const extraction::read_error& error) {
            EXPECT_EQ(error.kind(), error_kind::too_large);
            // The step shows that the refusal comes while the package is being opened, before any
            // part's content is asked for. The kind sets it apart from a damaged file.
            EXPECT_EQ(error.step(), extraction::file_step::opening);
            EXPECT_EQ(error.cause(), *c.refusal) << error.what();
        }
    }
}

} // namespace
