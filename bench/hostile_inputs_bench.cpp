// What hostile inputs cost, and how fast each inflater is. (a) A ZIP bomb whose main part
// inflates to 1 GiB of valid markup: the whole reader reads it in flat memory when its header
// tells the truth (the limit on a part's size bounds the time), and refuses it after inflating
// no more than the header declares when the header lies about the size; beside it,
// inflating the bomb whole with libzip, which is what a reader without limits would do. (b)
// Each inflater the build holds (ISA-L, zlib through libzip) on a generated main part of
// some 85 MB of WordprocessingML.
#include "extraction/entry_inflater.hpp"
#include "extraction/extraction.hpp"
#include "extraction/package_builder.hpp"
#include "extraction/zip_handle.hpp"
#include "peak_memory.hpp"
#include "wordprocessingml.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t read_size = 64 * 1024;

void put_le(std::string& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes += static_cast<char>(value & 0xFF);
}

// A ZIP package of one deflated entry word/document.xml, written by hand so that the entry's
// declared size can be a lie. The reader falls back to that part without package relationships.
void write_single_part_package(const fs::path& path, const std::string& compressed,
                               std::uint32_t crc, std::uint32_t declared_size) {
    const std::string name = "word/document.xml";
    const auto common = [&](std::string& header) {
        put_le(header, 20, 2); // version needed
        put_le(header, 0, 2);  // flags
        put_le(header, 8, 2);  // deflate
        put_le(header, 0, 4);  // time and date
        put_le(header, crc, 4);
        put_le(header, compressed.size(), 4);
        put_le(header, declared_size, 4);
        put_le(header, name.size(), 2);
        put_le(header, 0, 2); // extra field
    };
    std::string local = "PK\x03\x04";
    common(local);
    local += name;
    std::string central = "PK\x01\x02";
    put_le(central, 20, 2); // made by
    common(central);
    put_le(central, 0, 2); // comment
    put_le(central, 0, 2); // disk
    put_le(central, 0, 2); // internal attributes
    put_le(central, 0, 4); // external attributes
    put_le(central, 0, 4); // offset of the local header
    central += name;
    std::string end = "PK\x05\x06";
    put_le(end, 0, 4);
    put_le(end, 1, 2);
    put_le(end, 1, 2);
    put_le(end, central.size(), 4);
    put_le(end, local.size() + compressed.size(), 4);
    put_le(end, 0, 2);
    std::ofstream out(path, std::ios::binary);
    out << local << compressed << central << end;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

struct deflated {
    std::string bytes;
    std::uint32_t crc;
    std::uint64_t size;
};

// A main part whose body is `spaces` spaces: valid markup, so that only a limit refuses it.
// Deflated in pieces, so that the 1 GiB never sits in memory.
deflated deflated_spaces(std::uint64_t spaces) {
    const std::string head = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas."
                             "openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    const std::string tail = "</w:body></w:document>";
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    deflated result{{}, static_cast<std::uint32_t>(crc32(0, nullptr, 0)), 0};
    std::vector<unsigned char> output(1 << 20);
    const std::string blank(1 << 20, ' ');
    const auto feed = [&](const std::string& piece, int flush) {
        result.crc = static_cast<std::uint32_t>(crc32(result.crc,
                                                      reinterpret_cast<const Bytef*>(piece.data()),
                                                      static_cast<uInt>(piece.size())));
        result.size += piece.size();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            deflate(&stream, flush);
            result.bytes.append(reinterpret_cast<char*>(output.data()),
                                output.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (std::uint64_t left = spaces; left > 0;) {
        const std::uint64_t piece = std::min<std::uint64_t>(left, blank.size());
        feed(blank.substr(0, piece), Z_NO_FLUSH);
        left -= piece;
    }
    feed(tail, Z_FINISH);
    deflateEnd(&stream);
    return result;
}

using bench::words;

// Some 85 MB of body paragraphs of one to three sentences in runs of varying format, as a word
// processor leaves them.
std::string wordprocessing_part() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
                      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                      "<w:body>";
    std::uint32_t state = 2024;
    const auto next = [&] {
        state = state * 1664525 + 1013904223;
        return state >> 8;
    };
    while (xml.size() < 85'000'000) {
        xml += "<w:p w:rsidR=\"00A81B2C\"><w:pPr><w:spacing w:after=\"120\"/></w:pPr>";
        for (std::uint32_t run = 0, runs = 1 + next() % 4; run < runs; ++run) {
            xml += next() % 3 == 0 ? "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">"
                                   : "<w:r><w:t xml:space=\"preserve\">";
            for (std::uint32_t word = 0, count = 4 + next() % 12; word < count; ++word) {
                xml += words[next() % words.size()];
                xml += next() % 10 == 0 ? ". " : " ";
            }
            xml += "</w:t></w:r>";
        }
        xml += "</w:p>";
    }
    return xml + "</w:body></w:document>";
}

// The generated files, made once and removed when the program ends.
class inputs {
public:
    ~inputs() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The 1 GiB bomb: with its true size declared, or with 4 MiB declared.
    const fs::path& bomb(bool lying) {
        if (bomb_.empty()) {
            fs::create_directories(folder_);
            const deflated part = deflated_spaces(std::uint64_t{1} << 30);
            bomb_ = folder_ / "bomb.docx";
            lying_bomb_ = folder_ / "lying-bomb.docx";
            write_single_part_package(bomb_, part.bytes, part.crc,
                                      static_cast<std::uint32_t>(part.size));
            write_single_part_package(lying_bomb_, part.bytes, part.crc, 4 << 20);
        }
        return lying ? lying_bomb_ : bomb_;
    }

    const fs::path& document() {
        if (document_.empty()) {
            fs::create_directories(folder_);
            document_ = folder_ / "document.docx";
            const std::string xml = wordprocessing_part();
            extraction::package_builder package(document_.string());
            package.add("word/document.xml", xml);
            package.close();
        }
        return document_;
    }

private:
    fs::path folder_ =
        fs::temp_directory_path() / ("sentrova-hostile-bench-" + std::to_string(getpid()));
    fs::path bomb_, lying_bomb_, document_;
};

inputs generated;

struct main_part {
    extraction::zip_handle archive;
    zip_uint64_t index;
    zip_stat_t declared;
};

main_part open_main_part(const fs::path& path) {
    int error_code = 0;
    main_part part{extraction::zip_handle(zip_open(path.c_str(), ZIP_RDONLY, &error_code)), 0, {}};
    const zip_int64_t index =
        part.archive ? zip_name_locate(part.archive.get(), "word/document.xml", 0) : -1;
    if (index < 0 ||
        zip_stat_index(part.archive.get(), static_cast<zip_uint64_t>(index), 0, &part.declared))
        throw std::runtime_error("cannot open " + path.string());
    part.index = static_cast<zip_uint64_t>(index);
    return part;
}

double start_memory_mib = 0;

void start_measuring_memory() {
    bench::reset_peak_memory();
    start_memory_mib = bench::status_mib("VmRSS");
}

void report_sizes(benchmark::State& state, const fs::path& path, std::uint64_t inflated) {
    state.counters["file_KiB"] = static_cast<double>(fs::file_size(path)) / 1024.0;
    state.counters["inflated_MiB"] = static_cast<double>(inflated) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = bench::peak_memory_mib();
    state.counters["start_rss_MiB"] = start_memory_mib;
}

// (a) The whole reader on the bomb.
void read_bomb(benchmark::State& state) {
    const bool lying = state.range(0) != 0;
    const fs::path& path = generated.bomb(lying);
    std::string outcome;
    start_measuring_memory();
    for (auto _ : state) {
        try {
            const std::size_t found =
                extraction::find_and_copy_sentences_with_symbol(path.string(), "x").size();
            outcome = "read: " + std::to_string(found) + " sentences";
        } catch (const extraction::read_error& error) {
            outcome = error.what();
            outcome = outcome.substr(outcome.find("': ") + 3);
        }
    }
    report_sizes(state, path, lying ? 4 << 20 : std::uint64_t{1} << 30);
    state.SetLabel(outcome);
}

// (a) The bomb inflated whole by libzip into a discarded buffer.
void inflate_bomb_whole(benchmark::State& state) {
    const fs::path& path = generated.bomb(false);
    std::vector<char> buffer(read_size);
    std::uint64_t inflated = 0;
    start_measuring_memory();
    for (auto _ : state) {
        const main_part part = open_main_part(path);
        extraction::zip_file_handle entry(zip_fopen_index(part.archive.get(), part.index, 0));
        inflated = 0;
        for (zip_int64_t length;
             (length = zip_fread(entry.get(), buffer.data(), buffer.size())) > 0;)
            inflated += static_cast<std::uint64_t>(length);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated));
    report_sizes(state, path, inflated);
}

// (b) One inflater on the generated main part.
void inflate_document(benchmark::State& state) {
    const auto which = static_cast<extraction::inflater>(state.range(0));
    const fs::path& path = generated.document();
    std::vector<char> buffer(read_size);
    std::uint64_t inflated = 0;
    start_measuring_memory();
    for (auto _ : state) {
        const main_part part = open_main_part(path);
        extraction::entry_inflater entry(part.archive.get(), part.index, part.declared, which);
        inflated = 0;
        while (const std::size_t length = entry.read(buffer))
            inflated += length;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated));
    report_sizes(state, path, inflated);
    state.SetLabel(which == extraction::inflater::isal ? "ISA-L" : "zlib through libzip");
}

BENCHMARK(read_bomb)->ArgName("lying_header")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_bomb_whole)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_document)->Apply([](benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("inflater")->Unit(benchmark::kMillisecond);
    for (const extraction::inflater which : extraction::built_inflaters())
        benchmark->Arg(static_cast<int>(which));
});

} // namespace

BENCHMARK_MAIN();
