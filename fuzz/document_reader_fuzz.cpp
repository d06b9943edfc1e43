// Feeds arbitrary bytes to the document reader, which must refuse or read them without crashing,
// hanging or leaking. An input that starts like a ZIP package is the .docx file itself. Any
// other input becomes the main part of a package of its own: mutations of a package almost
// never get past its checksums, so this is how the body walk meets damaged markup.
#include "extraction/extraction.hpp"
#include "extraction/writer/package_builder.hpp"
#include "extraction/writer/zip_handle.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// The file each input is written to, for the whole run, which the reader opens by its path. On
// Linux it lives in memory and is opened through /proc/self/fd: it goes with the process, so a run
// that is killed leaves nothing behind. Elsewhere it is a file in a temporary folder of its own,
// removed with the folder when the run ends (a crash leaves them).
struct scratch_file {
    int descriptor = -1;
    std::string path;
    std::string folder;

    scratch_file() {
#ifdef __linux__
        descriptor = memfd_create("document_reader_fuzz.docx", MFD_CLOEXEC);
        path = "/proc/self/fd/" + std::to_string(descriptor);
#else
        folder = (std::filesystem::temp_directory_path() / "document_reader_fuzz-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr)
            std::abort();
        path = folder + "/input.docx";
        descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
        if (descriptor < 0)
            std::abort();
    }
    ~scratch_file() {
        close(descriptor);
        if (!folder.empty()) {
            unlink(path.c_str());
            rmdir(folder.c_str());
        }
    }

    void write(const std::uint8_t* data, std::size_t size) const {
        if (ftruncate(descriptor, 0) != 0)
            std::abort();
        for (std::size_t done = 0; done < size;) {
            const ssize_t written =
                pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
            if (written <= 0)
                std::abort();
            done += static_cast<std::size_t>(written);
        }
    }
};

// A package holding `data` as its stored main part, built in memory.
std::vector<std::uint8_t> package_with_main_part(const std::uint8_t* data, std::size_t size) {
    extraction::zip_error_holder error;
    extraction::zip_source_handle bytes(zip_source_buffer_create(nullptr, 0, 0, &error.error));
    if (!bytes)
        std::abort();
    {
        // A package_error here is the harness's fault; uncaught, it ends the run.
        extraction::package_builder package(bytes.get());
        package.add("word/document.xml",
                    std::string_view(reinterpret_cast<const char*>(data), size),
                    extraction::compression{ZIP_CM_STORE});
        package.close();
    }

    zip_stat_t stat;
    if (zip_source_stat(bytes.get(), &stat) != 0 || zip_source_open(bytes.get()) != 0)
        std::abort();
    std::vector<std::uint8_t> package(stat.size);
    const zip_int64_t length = zip_source_read(bytes.get(), package.data(), package.size());
    zip_source_close(bytes.get());
    if (length != static_cast<zip_int64_t>(package.size()))
        std::abort();
    return package;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const scratch_file scratch;
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        scratch.write(data, size);
    } else {
        const std::vector<std::uint8_t> package = package_with_main_part(data, size);
        scratch.write(package.data(), package.size());
    }
    try {
        extraction::find_and_copy_sentences_with_symbol(scratch.path, "");
    } catch (const extraction::read_error&) {
    }
    return 0;
}
