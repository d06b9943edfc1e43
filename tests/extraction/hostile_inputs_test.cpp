// Inputs made to hurt the reader, and unlucky ones: files that are no ordinary file, packages
// whose headers lie or disagree, compression and encryption no Word document uses, ZIP bombs
// whose headers lie, and documents made to exhaust memory. Each is refused with a kind and words
// the user can act on, after bounded work and within the memory budget, and the input stays as
// it was.
#include "docx_builder.hpp"
#include "extraction/base/errors.hpp"
#include "extraction/extraction.hpp"
#include "extraction/package/entry_inflater.hpp"
#include "extraction/package/input_package.hpp"
#include "extraction/writer/zip_handle.hpp"
#include "failure.hpp"
#include "generated_documents.hpp"
#include "measured_child.hpp"
#include "test_support.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using docx_builder::part;
using extraction::cause;
using extraction::error_cause;
using extraction::error_kind;
using extraction::xml_status;

const std::string main_part = "word/document.xml";

// ---------------------------------------------------------------------------------------------
// Damaging a package on purpose: the headers libzip writes, found by the entry's name.

std::uint32_t get_le(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value =
            (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

void put_le(std::string& bytes, std::size_t at, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(value & 0xFF);
}

std::size_t find_header(const std::string& zip, const std::string& signature,
                        std::size_t name_length_at, std::size_t name_at, const std::string& name) {
    for (std::size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 1)) {
        if (at + name_at + name.size() <= zip.size() &&
            get_le(zip, at + name_length_at, 2) == name.size() &&
            zip.compare(at + name_at, name.size(), name) == 0)
            return at;
    }
    throw std::runtime_error("the package holds no header of " + name);
}

std::size_t local_header(const std::string& zip, const std::string& name) {
    return find_header(zip, "PK\x03\x04", 26, 30, name);
}

std::size_t central_header(const std::string& zip, const std::string& name) {
    return find_header(zip, "PK\x01\x02", 28, 46, name);
}

std::size_t data_start(const std::string& zip, const std::string& name) {
    const std::size_t local = local_header(zip, name);
    return local + 30 + get_le(zip, local + 26, 2) + get_le(zip, local + 28, 2);
}

// A field that the local header and the central directory both hold, at their offsets.
struct header_field {
    std::size_t local_at;
    std::size_t central_at;
    int width;
};
constexpr header_field flags_field{6, 8, 2};
constexpr header_field method_field{8, 10, 2};
constexpr header_field crc_field{14, 16, 4};
constexpr header_field compressed_size_field{18, 20, 4};
constexpr header_field size_field{22, 24, 4};

std::uint32_t get_field(const std::string& zip, const std::string& name, header_field field) {
    return get_le(zip, central_header(zip, name) + field.central_at, field.width);
}

// Changes the field in both headers, so that they still agree with each other.
void set_field(std::string& zip, const std::string& name, header_field field, std::uint32_t value) {
    const std::size_t local = local_header(zip, name);
    const std::size_t central = central_header(zip, name);
    put_le(zip, local + field.local_at, field.width, value);
    put_le(zip, central + field.central_at, field.width, value);
}

void rename_in_local_header(std::string& zip, const std::string& name,
                            const std::string& new_name) {
    ASSERT_EQ(name.size(), new_name.size());
    zip.replace(local_header(zip, name) + 30, name.size(), new_name);
}

void rename_in_both_headers(std::string& zip, const std::string& name,
                            const std::string& new_name) {
    ASSERT_EQ(name.size(), new_name.size());
    zip.replace(central_header(zip, name) + 46, name.size(), new_name);
    rename_in_local_header(zip, name, new_name);
}

// Text that deflates into several blocks, with words varied enough to be realistic.
std::string varied_text(std::size_t size) {
    const char* words[] = {"contract", "party",     "shall", "notice", "within",
                           "days",     "clause",    "the",   "of",     "and",
                           "§",        "amendment", "court", "reason", "written"};
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245 + 12345;
        text += words[(state >> 16) % std::size(words)];
        text += (state >> 8) % 9 == 0 ? ". " : " ";
    }
    return text;
}

std::vector<part> plain_parts() {
    std::string body;
    for (int i = 0; i < 60; ++i)
        body += "<w:p><w:r><w:t>Paragraph " + std::to_string(i) + ": " + varied_text(200) +
                "</w:t></w:r></w:p>";
    return docx_builder::document_parts(body);
}

std::string package_bytes(const std::vector<part>& parts) {
    test_support::temp_dir dir;
    docx_builder::write_package(dir / "package.docx", parts);
    return test_support::read_file(dir / "package.docx");
}

// Writes a plain document changed by `patch` to `path`.
std::string patched(const fs::path& path, const std::function<void(std::string&)>& patch) {
    std::string zip = package_bytes(plain_parts());
    patch(zip);
    test_support::write_file(path, zip);
    return path.string();
}

// Rewrites the entry `name` of the package at `path` through libzip's own writer.
void rewrite_entry(const fs::path& path, const std::string& name,
                   const std::function<int(zip_t*, zip_uint64_t)>& change) {
    int error_code = 0;
    extraction::zip_handle archive(zip_open(path.c_str(), 0, &error_code));
    ASSERT_TRUE(archive) << "cannot open " << path;
    const zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(change(archive.get(), static_cast<zip_uint64_t>(index)), 0)
        << zip_strerror(archive.get());
    ASSERT_EQ(zip_close(archive.get()), 0) << zip_strerror(archive.get());
    extraction::handed_to_libzip(archive);
}

// A document whose main part is compressed with `method`: by libzip where it can, else by
// marking the deflated part so, which is all the reader looks at before refusing it.
std::string compressed_with(const fs::path& path, zip_int32_t method) {
    if (zip_compression_method_supported(method, 1) != 0) {
        docx_builder::write_package(path, plain_parts());
        rewrite_entry(path, main_part, [&](zip_t* archive, zip_uint64_t index) {
            return zip_set_file_compression(archive, index, method, 0);
        });
        return path.string();
    }
    return patched(path, [&](std::string& zip) {
        set_field(zip, main_part, method_field, static_cast<std::uint32_t>(method));
    });
}

// A document whose part `name` is encrypted with `method` and a password: by libzip where it
// can, else by setting the header's flag for traditional encryption.
std::string encrypted_with(const fs::path& path, const std::string& name, zip_uint16_t method) {
    if (zip_encryption_method_supported(method, 1) != 0) {
        docx_builder::write_package(path, plain_parts());
        rewrite_entry(path, name, [&](zip_t* archive, zip_uint64_t index) {
            return zip_file_set_encryption(archive, index, method, "secret");
        });
        return path.string();
    }
    return patched(path, [&](std::string& zip) {
        set_field(zip, name, flags_field, get_field(zip, name, flags_field) | 1);
    });
}

// A main part that is valid markup of `spaces` spaces in the body: only a limit can refuse it.
std::vector<part> parts_with_spaces(std::size_t spaces) {
    return docx_builder::document_parts(std::string(spaces, ' '));
}

std::string make_socket(const fs::path& path) {
    const int socket_descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(socket_descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.string().size(), sizeof(address.sun_path));
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(socket_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)),
              0);
    close(socket_descriptor);
    return path.string();
}

// ---------------------------------------------------------------------------------------------
// The table

struct hostile_case {
    const char* name;
    // Makes the input in the given folder and returns its path.
    std::function<std::string(const fs::path&)> make;
    error_kind kind;
    // The cause; where none is given, only the kind is compared.
    std::optional<error_cause> cause = std::nullopt;
};

void PrintTo(const hostile_case& c, std::ostream* out) {
    *out << c.name;
}

const error_cause not_ordinary{.code = cause::not_an_ordinary_file};

error_cause of_main_part(cause code, std::string detail = {}) {
    return {.code = code, .part = std::string(main_part), .detail = std::move(detail)};
}

std::vector<hostile_case> hostile_cases() {
    return {
        {"fifo",
         [](const fs::path& dir) {
             EXPECT_EQ(mkfifo((dir / "pipe.docx").c_str(), 0600), 0);
             return (dir / "pipe.docx").string();
         },
         error_kind::not_a_document, not_ordinary},
        {"link_to_fifo",
         [](const fs::path& dir) {
             EXPECT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
             fs::create_symlink(dir / "pipe", dir / "link.docx");
             return (dir / "link.docx").string();
         },
         error_kind::not_a_document, not_ordinary},
        {"endless_device", [](const fs::path&) { return std::string("/dev/zero"); },
         error_kind::not_a_document, not_ordinary},
        {"empty_device", [](const fs::path&) { return std::string("/dev/null"); },
         error_kind::not_a_document, not_ordinary},
        {"socket", [](const fs::path& dir) { return make_socket(dir / "socket.docx"); },
         error_kind::not_a_document, not_ordinary},
        {"folder",
         [](const fs::path& dir) {
             fs::create_directory(dir / "folder.docx");
             return (dir / "folder.docx").string();
         },
         error_kind::not_a_document, extraction::system_failure(EISDIR)},
        {"path_with_nul",
         [](const fs::path& dir) {
             // The part before the NUL names a good document, which must not be read.
             docx_builder::write_package(dir / "good.docx", plain_parts());
             return (dir / "good.docx").string() + std::string("\0.txt", 5);
         },
         error_kind::invalid_path, error_cause{.code = cause::nul_in_path}},
        {"same_name_twice",
         [](const fs::path& dir) {
             std::vector<part> parts = plain_parts();
             parts.push_back({"word/document.xmm", "<w:document/>"});
             std::string zip = package_bytes(parts);
             rename_in_both_headers(zip, "word/document.xmm", main_part);
             test_support::write_file(dir / "twice.docx", zip);
             return (dir / "twice.docx").string();
         },
         error_kind::damaged, of_main_part(cause::part_twice)},
        {"same_name_in_other_case",
         [](const fs::path& dir) {
             std::vector<part> parts = plain_parts();
             parts.push_back({"Word/Document.xml", "<w:document/>"});
             docx_builder::write_package(dir / "case.docx", parts);
             return (dir / "case.docx").string();
         },
         error_kind::damaged,
         error_cause{.code = cause::parts_differ_in_case,
                     .part = "Word/Document.xml",
                     .detail = "word/document.xml"}},
        {"local_name_differs_from_central_name",
         [](const fs::path& dir) {
             return patched(dir / "renamed.docx", [](std::string& zip) {
                 rename_in_local_header(zip, main_part, "word/document.xmm");
             });
         },
         error_kind::damaged, of_main_part(cause::other_local_name)},
        {"holds_more_than_declared",
         [](const fs::path& dir) {
             return patched(dir / "more.docx", [](std::string& zip) {
                 set_field(zip, main_part, size_field, get_field(zip, main_part, size_field) - 1);
             });
         },
         error_kind::damaged, of_main_part(cause::holds_more)},
        {"holds_less_than_declared",
         [](const fs::path& dir) {
             return patched(dir / "less.docx", [](std::string& zip) {
                 set_field(zip, main_part, size_field, get_field(zip, main_part, size_field) + 1);
             });
         },
         error_kind::damaged, of_main_part(cause::holds_less)},
        {"wrong_checksum",
         [](const fs::path& dir) {
             return patched(dir / "checksum.docx", [](std::string& zip) {
                 set_field(zip, main_part, crc_field, get_field(zip, main_part, crc_field) ^ 1);
             });
         },
         error_kind::damaged, of_main_part(cause::checksum_mismatch)},
        {"invalid_deflate_stream",
         [](const fs::path& dir) {
             return patched(dir / "stream.docx", [](std::string& zip) {
                 // A final block of the reserved type 3.
                 zip.at(data_start(zip, main_part)) = '\x07';
             });
         },
         error_kind::damaged, of_main_part(cause::compressed_data_invalid)},
        {"truncated_deflate_stream",
         [](const fs::path& dir) {
             return patched(dir / "cut.docx", [](std::string& zip) {
                 set_field(zip, main_part, compressed_size_field,
                           get_field(zip, main_part, compressed_size_field) / 2);
             });
         },
         error_kind::damaged},
        {"lzma",
         [](const fs::path& dir) { return compressed_with(dir / "lzma.docx", ZIP_CM_LZMA); },
         error_kind::not_a_document, of_main_part(cause::compression_method, "LZMA")},
        {"bzip2",
         [](const fs::path& dir) { return compressed_with(dir / "bzip2.docx", ZIP_CM_BZIP2); },
         error_kind::not_a_document, of_main_part(cause::compression_method, "BZIP2")},
        {"xz", [](const fs::path& dir) { return compressed_with(dir / "xz.docx", ZIP_CM_XZ); },
         error_kind::not_a_document, of_main_part(cause::compression_method, "XZ")},
        {"zstd", [](const fs::path& dir) { return compressed_with(dir / "zstd.docx", 93); },
         error_kind::not_a_document, of_main_part(cause::compression_method, "ZSTD")},
        {"deflate64",
         [](const fs::path& dir) {
             return compressed_with(dir / "deflate64.docx", ZIP_CM_DEFLATE64);
         },
         error_kind::not_a_document, of_main_part(cause::compression_method, "Deflate64")},
        {"zipcrypto_main_part",
         [](const fs::path& dir) {
             return encrypted_with(dir / "zipcrypto.docx", main_part, ZIP_EM_TRAD_PKWARE);
         },
         error_kind::not_a_document, of_main_part(cause::part_encrypted)},
        {"aes_main_part",
         [](const fs::path& dir) {
             return encrypted_with(dir / "aes.docx", main_part, ZIP_EM_AES_256);
         },
         error_kind::not_a_document, of_main_part(cause::part_encrypted)},
        {"zipcrypto_relationships",
         [](const fs::path& dir) {
             return encrypted_with(dir / "rels.docx", "_rels/.rels", ZIP_EM_TRAD_PKWARE);
         },
         error_kind::not_a_document,
         error_cause{.code = cause::part_encrypted, .part = "_rels/.rels"}},
        {"zip_bomb_with_a_small_declared_size",
         [](const fs::path& dir) {
             std::string zip = package_bytes(parts_with_spaces(24 << 20));
             set_field(zip, main_part, size_field, 4096);
             test_support::write_file(dir / "lying-bomb.docx", zip);
             return (dir / "lying-bomb.docx").string();
         },
         error_kind::damaged, of_main_part(cause::holds_more)},
        {"part_past_the_size_limit",
         [](const fs::path& dir) {
             return patched(dir / "huge.docx", [](std::string& zip) {
                 set_field(zip, main_part, size_field, 3u << 30);
             });
         },
         error_kind::too_large, of_main_part(cause::part_too_large)},
    };
}

class hostile_input : public testing::TestWithParam<hostile_case> {};

TEST_P(hostile_input, is_refused_with_a_kind_and_plain_words_and_left_unchanged) {
    const hostile_case& c = GetParam();
    test_support::temp_dir dir;
    const std::string path = c.make(dir.path());
    struct stat status {};
    const bool ordinary = stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    const std::string before = ordinary ? test_support::read_file(path) : "";
    try {
        extraction::find_and_copy_sentences_with_symbol(path, "§");
        ADD_FAILURE() << "no read_error";
    } catch (const extraction::read_error& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_EQ(error.file(), path);
        if (c.cause) {
            EXPECT_EQ(error.cause(), *c.cause) << error.what();
        }
    }
    if (ordinary) {
        EXPECT_EQ(test_support::read_file(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(reader, hostile_input, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<hostile_case>& info) {
                             return std::string(info.param.name);
                         });

// Markup that repeats itself, as in a long table or a mail merge, inflates a hundred times and
// more; even spaces, which inflate a thousand times, are read.
TEST(hostile_input, highly_compressible_parts_are_read) {
    test_support::temp_dir dir;
    std::vector<part> parts = parts_with_spaces(24 << 20);
    parts[2].content.insert(parts[2].content.find("</w:body>"),
                            "<w:p><w:r><w:t>One § sentence.</w:t></w:r></w:p>");
    docx_builder::write_package(dir / "spaces.docx", parts);
    ASSERT_LT(fs::file_size(dir / "spaces.docx"), std::uintmax_t{100'000});
    EXPECT_THAT(
        extraction::find_and_copy_sentences_with_symbol((dir / "spaces.docx").string(), "§"),
        testing::ElementsAre("One § sentence."));
}

// Writers that stream a package put the checksum and sizes of a part in a data descriptor after
// its data and zeros in its local header; the consistency checks must let that pass.
TEST(hostile_input, checks_leave_sizes_after_the_data_readable) {
    std::string zip = package_bytes(
        docx_builder::document_parts("<w:p><w:r><w:t>One § sentence.</w:t></w:r></w:p>"));
    // The main part is the last entry, so only the central directory moves.
    const std::size_t local = local_header(zip, main_part);
    std::string descriptor = "PK\x07\x08";
    for (const header_field field : {crc_field, compressed_size_field, size_field}) {
        descriptor.append(4, '\0');
        put_le(descriptor, descriptor.size() - 4, 4, get_field(zip, main_part, field));
        put_le(zip, local + field.local_at, 4, 0);
    }
    set_field(zip, main_part, flags_field, get_field(zip, main_part, flags_field) | 8);
    zip.insert(data_start(zip, main_part) + get_field(zip, main_part, compressed_size_field),
               descriptor);
    const std::size_t end = zip.rfind("PK\x05\x06");
    put_le(zip, end + 16, 4, get_le(zip, end + 16, 4) + descriptor.size());
    test_support::temp_dir dir;
    test_support::write_file(dir / "streamed.docx", zip);
    EXPECT_THAT(
        extraction::find_and_copy_sentences_with_symbol((dir / "streamed.docx").string(), "§"),
        testing::ElementsAre("One § sentence."));
}

#ifdef __linux__
// The fuzzer hands the reader a file that lives in memory only, by its /proc/self/fd path.
TEST(hostile_input, checks_leave_a_file_in_memory_readable) {
    const std::string zip = package_bytes(
        docx_builder::document_parts("<w:p><w:r><w:t>Held in memory §.</w:t></w:r></w:p>"));
    const int descriptor = memfd_create("document.docx", MFD_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, zip.data(), zip.size()), static_cast<ssize_t>(zip.size()));
    EXPECT_THAT(extraction::find_and_copy_sentences_with_symbol(
                    "/proc/self/fd/" + std::to_string(descriptor), "§"),
                testing::ElementsAre("Held in memory §."));
    close(descriptor);
}
#endif

// ---------------------------------------------------------------------------------------------
// Documents made to exhaust memory: each is read or refused in a child process of its own, whose
// peak memory is measured where the system tells it. Each is just large enough to show its
// fault: the reader without the limit it tries read it, or took more memory than its row
// allows. The benchmark reads them as large as an attacker would make them.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_is_measured = false; // the sanitizer's shadow and quarantine are counted
#elif defined(__has_feature)
constexpr bool memory_is_measured = !__has_feature(address_sanitizer);
#else
constexpr bool memory_is_measured = true;
#endif

constexpr std::size_t mib = std::size_t{1} << 20;
const std::string section = "\xC2\xA7";

// A refusal of the main part by the tokenizer, at one of its caps.
error_cause markup_past(xml_status cap) {
    return {.code = cause::xml, .part = std::string(main_part), .xml = cap};
}

struct memory_case {
    const char* name;
    std::function<generated_documents::generated_part()> part;
    std::string symbol;
    // Refused with this cause (its position not compared), or read, giving these sentences.
    std::optional<error_cause> refusal;
    std::vector<std::string> sentences;
    // The most memory the read may add to what the process held at its start.
    std::size_t most_mib;
};

void PrintTo(const memory_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<memory_case> memory_cases() {
    using namespace generated_documents;
    return {
        // Kept, the buffer of every text-box position adds up: 48 MiB here, 1.8 GiB for 60 boxes
        // of 30 MiB. Given back, one box's text and its room to grow are held at a time: a few
        // times 4 MiB at most.
        {"text_box_buffers_given_back", [] { return text_boxes(12, 4 * mib); }, section,
         std::nullopt, std::vector<std::string>(12, "Anchor " + section + "."), 24},
        {"text_box_paragraphs_past_the_cap",
         [] { return empty_text_box_paragraphs(extraction::max_text_box_paragraphs + 1); },
         section,
         error_cause{.code = cause::too_many_text_box_paragraphs, .part = std::string(main_part)},
         {},
         16},
        // Before the cap, 9,000 elements of 14,000 declarations took 7.6 GB.
        {"declarations_in_scope_past_the_cap",
         [] { return nested_declarations(11, 1'000); },
         section,
         markup_past(xml_status::too_many_declarations),
         {},
         16},
        {"declared_bytes_past_the_cap",
         [] {
             generated_part part = nested_declarations(17, 1, std::string(64 * 1024, 'u'));
             part.stored = true;
             return part;
         },
         section,
         markup_past(xml_status::declarations_too_long),
         {},
         16},
        {"declarations_of_one_tag_past_the_attribute_cap",
         [] { return nested_declarations(1, 10'001); },
         section,
         markup_past(xml_status::too_many_attributes),
         {},
         16},
        {"attributes_of_one_tag_past_the_cap",
         [] { return start_tag_of_references(10'001, 5); },
         section,
         markup_past(xml_status::too_many_attributes),
         {},
         16},
        // Under a cap of 128 MiB, a tag of 24 MiB of short attributes took 420 MiB, one of
        // declarations as much. A tag past the cap is now held only until it is refused,
        // whatever it holds: its bytes, and the smaller rooms they outgrew, which the allocator
        // may keep.
        {"tag_of_short_attributes_past_the_markup_cap",
         [] { return long_start_tag(24 * mib + 1, tag_filler::attributes); },
         section,
         markup_past(xml_status::tag_too_long),
         {},
         3 * extraction::xml_markup_limit / mib},
        // No fault, but the most a tag within the caps makes the reader hold: the tag and its
        // values decoded, within their share of the budget.
        {"tag_within_the_caps_of_decoded_values",
         [] { return start_tag_of_references(9'999, 2'400); },
         section,
         std::nullopt,
         {},
         extraction::memory_shares::markup / mib},
        {"open_names_past_the_cap",
         [] { return long_names(2, 13 * mib); },
         section,
         markup_past(xml_status::open_names_too_long),
         {},
         extraction::memory_shares::markup / mib},
        // Built all at once before the list's cap was checked, the sentences of this one
        // paragraph took some 300 MiB (550 MiB at 33 MB); charged one by one, no more than the
        // list's cap.
        {"sentences_of_one_paragraph_past_the_list_cap",
         [] { return tiny_sentences(16 * mib); },
         "",
         error_cause{.code = cause::too_many_sentences},
         {},
         (extraction::max_sentence_list_bytes + extraction::memory_shares::paragraphs) / mib},
    };
}

// What the read gave, as the child reports it: "read" and the sentences, or "refused", the
// cause's code, XML status and part, and the message, one a line.
std::string read_in_words(const std::string& path, const std::string& symbol) {
    try {
        std::string words = "read";
        for (const std::string& sentence :
             extraction::find_and_copy_sentences_with_symbol(path, symbol))
            words += "\n" + sentence;
        return words;
    } catch (const extraction::read_error& error) {
        return "refused\n" + std::to_string(static_cast<int>(error.cause().code)) + "\n" +
               std::to_string(static_cast<int>(error.cause().xml)) + "\n" + error.cause().part +
               "\n" + error.what();
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class memory_input : public testing::TestWithParam<memory_case> {};

TEST_P(memory_input, is_read_or_refused_within_its_memory) {
    const memory_case& c = GetParam();
    test_support::temp_dir dir;
    const std::string path = (dir / "memory.docx").string();
    generated_documents::write_package(path, {c.part()});
    const test_support::child_outcome outcome =
        test_support::run_in_child([&] { return read_in_words(path, c.symbol); });
    ASSERT_TRUE(outcome.finished) << outcome.output;
    const std::vector<std::string> lines = lines_of(outcome.output);
    ASSERT_FALSE(lines.empty());
    if (c.refusal) {
        ASSERT_EQ(lines.at(0), "refused") << outcome.output;
        ASSERT_GE(lines.size(), 4u) << outcome.output;
        EXPECT_EQ(lines.at(1), std::to_string(static_cast<int>(c.refusal->code))) << outcome.output;
        EXPECT_EQ(lines.at(2), std::to_string(static_cast<int>(c.refusal->xml))) << outcome.output;
        EXPECT_EQ(lines.at(3), c.refusal->part) << outcome.output;
        EXPECT_EQ(extraction::kind_of(extraction::file_step::reading, *c.refusal),
                  error_kind::too_large);
    } else {
        ASSERT_EQ(lines.at(0), "read") << outcome.output;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.sentences);
    }
    // Within the budget whatever the input, and within less where the row says so.
    EXPECT_LE(c.most_mib, extraction::memory_budget / mib);
    if (!memory_is_measured || !outcome.peak_mib)
        GTEST_SKIP() << "the peak memory is not measured here (its other checks ran)";
    const double added = *outcome.peak_mib - *outcome.start_mib;
    EXPECT_LE(added, static_cast<double>(c.most_mib))
        << "from " << *outcome.start_mib << " MiB to " << *outcome.peak_mib << " MiB";
}

INSTANTIATE_TEST_SUITE_P(reader, memory_input, testing::ValuesIn(memory_cases()),
                         [](const testing::TestParamInfo<memory_case>& info) {
                             return std::string(info.param.name);
                         });

// The longest list of parts within the caps: as many parts as a package may hold, with names
// that nearly fill the room its list may take: the list and our records of it stay within the
// package's share of the budget.
TEST(memory_input, the_longest_list_of_parts_within_the_caps_is_read_within_its_share) {
    test_support::temp_dir dir;
    const std::string path = (dir / "parts.docx").string();
    const std::size_t name_bytes =
        extraction::max_central_directory_size / extraction::max_package_parts - 60;
    generated_documents::write_empty_parts(path, extraction::max_package_parts - 3, name_bytes);
    const test_support::child_outcome outcome =
        test_support::run_in_child([&] { return read_in_words(path, section); });
    ASSERT_TRUE(outcome.finished) << outcome.output;
    EXPECT_EQ(outcome.output, "read\nAnchor " + section + ".");
    if (!memory_is_measured || !outcome.peak_mib)
        GTEST_SKIP() << "the peak memory is not measured here (its other checks ran)";
    const double added = *outcome.peak_mib - *outcome.start_mib;
    EXPECT_LE(added, static_cast<double>(extraction::package_memory_share) / mib)
        << "from " << *outcome.start_mib << " MiB to " << *outcome.peak_mib << " MiB";
}

// One sentence of 31 MiB, letters between page breaks or tabs, which the output holds as XML of
// many times its size (640 MiB with a tab after every letter). Read and written in one process,
// as the window does both, it takes what reading it takes and writing's constant share beside
// the sentence; written whole, its XML took 1.2 GiB.
std::string repeated_text(const std::string& text, std::size_t times) {
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

struct long_sentence_case {
    const char* name;
    std::string piece;      // of the run's markup, repeated
    std::string piece_text; // what the reader gives for it
};

void PrintTo(const long_sentence_case& c, std::ostream* out) {
    *out << c.name;
}

// Named so that the arm64 stage, whose emulator cannot fork, leaves it out with the others.
class memory_input_and_output : public testing::TestWithParam<long_sentence_case> {};

TEST_P(memory_input_and_output, long_sentence_is_read_and_written_within_the_budget) {
    const long_sentence_case& c = GetParam();
    test_support::temp_dir dir;
    const std::string input = (dir / "long.docx").string();
    const std::string output = (dir / "sentences.docx").string();
    const std::size_t count = 31 * mib / c.piece_text.size();
    generated_documents::write_package(input,
                                       {generated_documents::one_long_sentence(count, c.piece)});
    std::string sentence = "Anchor " + section + " ";
    for (std::size_t i = 0; i < count; ++i)
        sentence += c.piece_text;
    sentence += ".";

    const test_support::child_outcome outcome = test_support::run_in_child([&] {
        const std::vector<std::string> sentences =
            extraction::find_and_copy_sentences_with_symbol(input, section);
        extraction::export_sentences_to_word(sentences, output);
        return sentences.size() == 1 && sentences.front() == sentence ? "read and written"
                                                                      : "read otherwise";
    });
    ASSERT_TRUE(outcome.finished) << outcome.output;
    EXPECT_EQ(outcome.output, "read and written");
    // Reading the output back would take minutes in a debug build; the writer's own tests read
    // back sentences that are written over many pieces.
    EXPECT_GT(fs::file_size(output), 0u);
    if (!memory_is_measured || !outcome.peak_mib)
        GTEST_SKIP() << "the peak memory is not measured here (its other checks ran)";
    const double added = *outcome.peak_mib - *outcome.start_mib;
    const std::size_t most = extraction::memory_shares::paragraphs + 2 * sentence.size() +
                             extraction::memory_shares::writing;
    EXPECT_LE(added, static_cast<double>(most) / mib)
        << "from " << *outcome.start_mib << " MiB to " << *outcome.peak_mib << " MiB";
}

INSTANTIATE_TEST_SUITE_P(
    reader_and_writer, memory_input_and_output,
    testing::Values(
        long_sentence_case{"page_breaks", "<w:t>abcdefg</w:t><w:br w:type=\"page\"/>", "abcdefg\f"},
        long_sentence_case{"tabs",
                           "<w:t xml:space=\"preserve\">" + repeated_text("a\t", 4096) + "</w:t>",
                           repeated_text("a\t", 4096)}),
    [](const testing::TestParamInfo<long_sentence_case>& info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------------------------
// Each inflater the build holds, on its own

std::string name_of(extraction::inflater which) {
    return which == extraction::inflater::isal ? "isal" : "zlib";
}

// The entry `name` of the package at `path`, read `read_size` bytes at a time.
std::string inflate(const fs::path& path, const std::string& name, extraction::inflater which,
                    std::size_t read_size) {
    const extraction::input_package package(path.string());
    const std::optional<std::size_t> index = package.find_entry(name);
    if (!index)
        throw std::runtime_error("no entry " + name);
    std::string content;
    package.read_entry(
        *index, read_size, [&](std::string_view bytes) { content.append(bytes); }, which);
    return content;
}

class each_inflater : public testing::TestWithParam<extraction::inflater> {};

TEST_P(each_inflater, gives_the_same_bytes_whatever_the_read_size) {
    test_support::temp_dir dir;
    const std::string content = varied_text(150'000);
    docx_builder::write_package(dir / "parts.zip",
                                {{"deflated.xml", content}, {"stored.xml", content, true}});
    const std::string zip = test_support::read_file(dir / "parts.zip");
    ASSERT_EQ(get_field(zip, "deflated.xml", method_field), ZIP_CM_DEFLATE);
    ASSERT_EQ(get_field(zip, "stored.xml", method_field), ZIP_CM_STORE);
    for (const std::size_t read_size : {1, 3, 17, 64 * 1024, 1 << 20}) {
        SCOPED_TRACE(read_size);
        EXPECT_EQ(inflate(dir / "parts.zip", "deflated.xml", GetParam(), read_size), content);
        EXPECT_EQ(inflate(dir / "parts.zip", "stored.xml", GetParam(), read_size), content);
    }
    docx_builder::write_package(dir / "empty.zip", {{"empty.xml", ""}});
    EXPECT_EQ(inflate(dir / "empty.zip", "empty.xml", GetParam(), 17), "");
}

struct damage_case {
    const char* name;
    std::string entry;
    std::function<void(std::string&, const std::string& entry)> damage;
    // Any of these.
    std::vector<cause> causes;
};

TEST_P(each_inflater, names_the_damage_in_plain_words) {
    const std::string content = varied_text(150'000);
    const std::string zip =
        package_bytes({{"deflated.xml", content}, {"stored.xml", content, true}});
    const auto change = [](header_field field, int by) {
        return [=](std::string& bytes, const std::string& entry) {
            set_field(bytes, entry, field,
                      get_field(bytes, entry, field) + static_cast<std::uint32_t>(by));
        };
    };
    const std::vector<damage_case> cases = {
        {"invalid stream",
         "deflated.xml",
         [](std::string& bytes, const std::string& entry) {
             bytes.at(data_start(bytes, entry)) = '\x07';
         },
         {cause::compressed_data_invalid}},
        {"wrong checksum", "deflated.xml", change(crc_field, 1), {cause::checksum_mismatch}},
        {"wrong checksum, stored", "stored.xml", change(crc_field, 1), {cause::checksum_mismatch}},
        {"truncated stream",
         "deflated.xml",
         [](std::string& bytes, const std::string& entry) {
             set_field(bytes, entry, compressed_size_field,
                       get_field(bytes, entry, compressed_size_field) / 2);
         },
         {cause::compressed_data_ends_early, cause::holds_less}},
        {"declared one byte too many", "deflated.xml", change(size_field, 1), {cause::holds_less}},
        {"declared one byte too few", "deflated.xml", change(size_field, -1), {cause::holds_more}},
        {"declared one byte too few, stored",
         "stored.xml",
         change(size_field, -1),
         {cause::holds_more}},
    };
    test_support::temp_dir dir;
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = zip;
        c.damage(damaged, c.entry);
        test_support::write_file(dir / "damaged.zip", damaged);
        for (const std::size_t read_size : {std::size_t{7}, std::size_t{64 * 1024}}) {
            try {
                inflate(dir / "damaged.zip", c.entry, GetParam(), read_size);
                ADD_FAILURE() << "no read_error";
            } catch (const extraction::read_error& error) {
                EXPECT_THAT(c.causes, testing::Contains(error.cause().code)) << error.what();
                EXPECT_EQ(error.cause().part, c.entry);
                EXPECT_EQ(error.kind(), error_kind::damaged);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(built, each_inflater,
                         testing::ValuesIn(extraction::built_inflaters().begin(),
                                           extraction::built_inflaters().end()),
                         [](const testing::TestParamInfo<extraction::inflater>& info) {
                             return name_of(info.param);
                         });

} // namespace
