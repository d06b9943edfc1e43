// What hostile inputs cost, and how fast each inflater is. (a) A ZIP bomb whose main part
// inflates to 1 GiB of valid markup: the whole reader reads it in flat memory when its header
// tells the truth (the limit on a part's size bounds the time), and refuses it after inflating
// no more than the header declares when the header lies about the size; beside it,
// inflating the bomb whole with libzip, which is what a reader without limits would do. (b)
// Each inflater the build holds (ISA-L, zlib) on a generated main part of
// some 85 MB of WordprocessingML. (c) Documents made to exhaust memory, each read whole in a
// child process of its own, with the time and the peak memory of the read.
#include "extraction/base/limits.hpp"
#include "extraction/extraction.hpp"
#include "extraction/package/entry_inflater.hpp"
#include "extraction/package/input_package.hpp"
#include "extraction/writer/package_builder.hpp"
#include "extraction/writer/zip_handle.hpp"
#include "generated_documents.hpp"
#include "input_size.hpp"
#include "measured_child.hpp"
#include "peak_memory.hpp"
#include "wordprocessingml.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

const std::uint64_t bomb_size = bench::sized(std::uint64_t{1} << 30);
const std::uint32_t lying_bomb_size = bench::sized(std::uint32_t{4} << 20);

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
    while (xml.size() < bench::sized(std::size_t{85'000'000})) {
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
            const deflated part = deflated_spaces(bomb_size);
            bomb_ = folder_ / "bomb.docx";
            lying_bomb_ = folder_ / "lying-bomb.docx";
            write_single_part_package(bomb_, part.bytes, part.crc,
                                      static_cast<std::uint32_t>(part.size));
            write_single_part_package(lying_bomb_, part.bytes, part.crc, lying_bomb_size);
        }
        return lying ? lying_bomb_ : bomb_;
    }

    // The file of memory row `row`, written the first time it is asked for.
    const fs::path& memory_row(std::size_t row);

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
    std::map<std::size_t, fs::path> memory_rows_;
};

inputs generated;

// (c) The rows: what each document holds, the symbol it is read with, and how it is written.
struct memory_row {
    const char* name;
    std::string symbol;
    std::function<void(const fs::path&)> write;
};

constexpr std::size_t mib = std::size_t{1} << 20;

using namespace generated_documents;

const std::vector<memory_row> memory_rows = {
    {"60 paragraphs, the k-th anchoring a text box of k empty paragraphs and one of 30 MiB",
     "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path, {text_boxes(bench::sized(60), bench::sized(30 * mib))});
     }},
    {"9,000 nested elements, each declaring 14,000 prefixes", "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path, {nested_declarations(bench::sized(9'000), bench::sized(14'000), "u")});
     }},
    {"one start tag of 120 MiB of attributes a1=\"\" a2=\"\" ...", "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path, {long_start_tag(bench::sized(120 * mib), tag_filler::attributes)});
     }},
    {"one start tag of 120 MiB of declarations xmlns:p1=\"urn:p\" ...", "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path, {long_start_tag(bench::sized(120 * mib), tag_filler::declarations)});
     }},
    {"2 million empty parts", "\xC2\xA7",
     [](const fs::path& path) { write_empty_parts(path, bench::sized(2'000'000)); }},
    {"one paragraph of 33 MB of \"a. \", the empty symbol", "",
     [](const fs::path& path) { write_package(path, {tiny_sentences(bench::sized(33'000'000))}); }},
    {"one paragraph anchoring a text box of 10 million empty paragraphs", "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path, {empty_text_box_paragraphs(bench::sized(10'000'000))});
     }},
    {"1,000 nested elements, each declaring 9,999 prefixes", "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path, {nested_declarations(bench::sized(1'000), bench::sized(9'999))});
     }},
    {"1,000 nested elements with names of 64 KiB", "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path, {long_names(bench::sized(1'000), bench::sized(64 * 1024))});
     }},
    {"1,000 nested elements, each declaring a prefix bound to a URI of 64 KiB", "\xC2\xA7",
     [](const fs::path& path) {
         generated_part part =
             nested_declarations(bench::sized(1'000), 1, std::string(bench::sized(64 * 1024), 'u'));
         part.stored = true;
         write_package(path, {part});
     }},
    {"one start tag of 24 MiB less 1 KiB of attributes a1=\"\" a2=\"\" ...", "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path,
                       {long_start_tag(bench::sized(24 * mib - 1024), tag_filler::attributes)});
     }},
    {"one start tag of 9,999 attributes, each of 2,500 bytes: \"&amp;vvv...\"", "\xC2\xA7",
     [](const fs::path& path) {
         write_package(path, {start_tag_of_references(bench::sized(9'999), 2'500)});
     }},
    {"the most parts a package may hold, with names that nearly fill its list's room", "\xC2\xA7",
     [](const fs::path& path) {
         write_empty_parts(path, bench::sized(extraction::max_package_parts) - 3,
                           extraction::max_central_directory_size / extraction::max_package_parts -
                               60);
     }},
};

const fs::path& inputs::memory_row(std::size_t row) {
    fs::path& path = memory_rows_[row];
    if (path.empty()) {
        fs::create_directories(folder_);
        path = folder_ / ("memory-" + std::to_string(row) + ".docx");
        memory_rows[row].write(path);
    }
    return path;
}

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
    report_sizes(state, path, lying ? lying_bomb_size : bomb_size);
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
    std::uint64_t inflated = 0;
    start_measuring_memory();
    for (auto _ : state) {
        const extraction::input_package package(path.string());
        inflated = 0;
        package.read_entry(
            *package.find_entry("word/document.xml"), read_size,
            [&](std::string_view bytes) { inflated += bytes.size(); }, which);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated));
    report_sizes(state, path, inflated);
    state.SetLabel(which == extraction::inflater::isal ? "ISA-L" : "zlib");
}

// (c) One memory row read in a child process; the time is the read's alone.
void read_memory_row(benchmark::State& state) {
    const auto row = static_cast<std::size_t>(state.range(0));
    const fs::path& path = generated.memory_row(row);
    test_support::child_outcome outcome;
    for (auto _ : state) {
        outcome = test_support::run_in_child([&] {
            try {
                const std::vector<std::string> sentences =
                    extraction::find_and_copy_sentences_with_symbol(path.string(),
                                                                    memory_rows[row].symbol);
                return "read, " + std::to_string(sentences.size()) + " sentences";
            } catch (const extraction::read_error& error) {
                const std::string message = error.what();
                return message.substr(message.find("': ") + 3);
            }
        });
        state.SetIterationTime(outcome.seconds);
    }
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / mib;
    state.counters["start_rss_MiB"] = outcome.start_mib.value_or(-1);
    state.counters["peak_rss_MiB"] = outcome.peak_mib.value_or(-1);
    state.counters["budget_MiB"] = static_cast<double>(extraction::memory_budget) / mib;
    state.SetLabel(std::string(memory_rows[row].name) + ": " + outcome.output);
}

BENCHMARK(read_bomb)->ArgName("lying_header")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_bomb_whole)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_document)->Apply([](benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("inflater")->Unit(benchmark::kMillisecond);
    for (const extraction::inflater which : extraction::built_inflaters())
        benchmark->Arg(static_cast<int>(which));
});

BENCHMARK(read_memory_row)->Apply([](benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("row")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    for (std::size_t row = 0; row < memory_rows.size(); ++row)
        benchmark->Arg(static_cast<int>(row));
});

} // namespace

BENCHMARK_MAIN();
