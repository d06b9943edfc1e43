// The records a ZIP package keeps of its parts, read from the file itself: the one reading of
// the package that its parts are inflated from. They are read only where there is no doubt which
// records another program reading the same file would take, without refusing what writers
// legitimately do differently (extra fields, times, versions, attributes, comments).
#pragma once

#include "extraction/base/errors.hpp"
#include "extraction/base/limits.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace extraction {

// The compression methods that Word documents use, and the flag of an encrypted part.
inline constexpr std::uint16_t stored_method = 0;
inline constexpr std::uint16_t deflated_method = 8;
inline constexpr std::uint16_t encrypted_flag = 1 << 0;

// What the central directory at the end of a package says of one part.
struct central_record {
    std::string name; // the bytes as stored, in no particular encoding
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
};

struct package_records {
    std::uint64_t file_size = 0;
    std::vector<central_record> parts; // in the central directory's order
};

// Reads the central directory of the package in the open file `descriptor`. Returns nothing
// when the file holds no end record at all (it is no ZIP package, or cut short before its end).
// Throws a fault when the records go past max_package_parts or max_central_directory_size
// (limits.hpp), or do not tell one directory for certain: where two end records each describe a
// directory, where the directory does not end right where its end record (or ZIP64 end record)
// begins, where the ZIP64 records do not belong together or disagree with the end record, where
// the package says it spans disks, and where the directory holds other than the entries it counts.
std::optional<package_records> read_package_records(int descriptor);

// Throws a fault when a part's data would run past the end of the file or when two parts
// share bytes, as in a ZIP bomb whose central entries all point at one piece of compressed
// data. `part_name` gives a part's name for the message.
void check_parts_apart(const package_records& records,
                       const std::function<std::string(std::size_t)>& part_name);

// Throws a fault unless the local header of part `index`, and the data descriptor after
// its data where it has one, agree with its central record on all that decides its content:
// the name, the compression method, whether it is encrypted, its checksum and both its sizes.
// Returns where the part's data begins in the file.
std::uint64_t check_local_header(int descriptor, const package_records& records, std::size_t index,
                                 const std::string& part_name);

} // namespace extraction
