// Feeds arbitrary bytes to the document reader, which must refuse or read them without crashing,
// hanging or leaking. An input that starts like a ZIP package is the .docx file itself. Any
// other input becomes the main part of a package of its own: mutations of a package almost
// never get past its checksums, so this is how the body walk meets damaged markup.
#include "extraction/extraction.hpp"
#include "extraction/zip_handle.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// One scratch file for the whole run, removed when the fuzzer exits.
struct scratch_file {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("document_reader_fuzz-" + std::to_string(getpid()) + ".docx");
    ~scratch_file() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

void write_bytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void write_package_with_main_part(const std::filesystem::path& path, const std::uint8_t* data,
                                  std::size_t size) {
    int error_code = 0;
    extraction::zip_handle archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code));
    if (!archive)
        std::abort();
    extraction::zip_source_handle source(zip_source_buffer(archive.get(), data, size, 0));
    const zip_int64_t index =
        source ? zip_file_add(archive.get(), "word/document.xml", source.get(), 0) : -1;
    if (index < 0)
        std::abort();
    source.release();
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (zip_close(archive.get()) != 0)
        std::abort();
    archive.release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const scratch_file scratch;
    if (size >= 2 && data[0] == 'P' && data[1] == 'K')
        write_bytes(scratch.path, data, size);
    else
        write_package_with_main_part(scratch.path, data, size);
    try {
        extraction::find_and_copy_sentences_with_symbol(scratch.path.string(), "");
    } catch (const extraction::read_error&) {
    }
    return 0;
}
