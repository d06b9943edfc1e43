// Reading a document against the least work any reader must do, in one run: (a) inflating the
// main part, with each inflater the build holds; (b) inflating it and tokenizing it with empty
// handlers; (c) the whole find_and_copy_sentences_with_symbol; and (d) the same walk and search
// with expat in place of our tokenizer. The documents are generated prose with tables, and with
// runs split the way word processors split them. Beside them, long documents (generated, and real
// bodies repeated) are inflated alone and read whole, one after the other.
#include "expat_reference.hpp"
#include "extraction/document/body_walker.hpp"
#include "extraction/document/document_reader.hpp"
#include "extraction/extraction.hpp"
#include "extraction/package/entry_inflater.hpp"
#include "extraction/package/input_package.hpp"
#include "extraction/writer/package_builder.hpp"
#include "extraction/writer/zip_handle.hpp"
#include "extraction/xml/xml_tokenizer.hpp"
#include "input_size.hpp"
#include "peak_memory.hpp"
#include "wordprocessingml.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A .docx whose main part `write_main_part` writes. The main part is written to disk first and
// deflated from there, so that making it takes little memory.
template <typename writer> void write_document(const fs::path& path, writer write_main_part) {
    const fs::path main_part = path.string() + ".document.xml";
    {
        std::ofstream out(main_part, std::ios::binary);
        write_main_part(out);
        if (!out)
            throw std::runtime_error("cannot write " + main_part.string());
    }
    const std::string relationships =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    extraction::package_builder package(path.string());
    package.add("_rels/.rels", relationships);
    extraction::zip_error_holder error;
    extraction::zip_source_handle body(
        zip_source_file_create(main_part.c_str(), 0, -1, &error.error));
    if (!body)
        throw extraction::package_error(&error.error);
    package.add("word/document.xml", std::move(body));
    package.close();
    fs::remove(main_part);
}

// The generated documents, made once per size and removed when the program ends.
class documents {
public:
    ~documents() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path& of_size(long paragraph_count) {
        auto [it, is_new] = paths_.try_emplace(paragraph_count);
        if (is_new) {
            fs::create_directories(folder_);
            it->second = folder_ / (std::to_string(paragraph_count) + ".docx");
            write_document(it->second, [&](std::ostream& out) {
                bench::write_main_part(out, paragraph_count);
            });
        }
        return it->second;
    }

private:
    // The process id keeps two runs at the same time from sharing, or deleting, each other's
    // folder.
    fs::path folder_ =
        fs::temp_directory_path() / ("sentrova-reader-bench-" + std::to_string(getpid()));
    // A std::map leaves its elements in place on insertion, so the references of_size returns stay
    // valid as further sizes are added.
    std::map<long, fs::path> paths_;
};

documents generated;

// An index means something only for the archive it was looked up in, so the two travel together
// and the handle keeps that archive open.
struct open_main_part {
    extraction::zip_handle package;
    zip_uint64_t index;
};

open_main_part open_main_part_of(const fs::path& path) {
    int error_code = 0;
    extraction::zip_handle package(zip_open(path.c_str(), ZIP_RDONLY, &error_code));
    // Both a package that did not open and a missing part end as -1, so one test below covers them
    // and makes the cast to unsigned sound.
    const zip_int64_t index = package ? zip_name_locate(package.get(), "word/document.xml", 0) : -1;
    if (index < 0)
        throw std::runtime_error("cannot open " + path.string());
    return {std::move(package), static_cast<zip_uint64_t>(index)};
}

void report(benchmark::State& state, long paragraph_count, std::uint64_t inflated_bytes) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * paragraph_count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated_bytes));
    // The rate is paragraphs times iterations over time, and kInvert turns it over: 10 iterations
    // of 1,000 paragraphs in 0.02 s give 2 microseconds per paragraph.
    state.counters["time_per_paragraph"] = benchmark::Counter(
        static_cast<double>(paragraph_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MiB"] = bench::peak_memory_mib();
}

// Takes the size from the archive's directory, so nothing is inflated to learn it.
std::uint64_t inflated_size(const fs::path& path) {
    const open_main_part main = open_main_part_of(path);
    zip_stat_t stat;
    zip_stat_index(main.package.get(), main.index, 0, &stat);
    return stat.size;
}

// (a), with the inflater the second argument picks among those built.
void inflate_only(benchmark::State& state) {
    const long paragraph_count = state.range(0);
    const extraction::inflater inflater =
        extraction::built_inflaters()[static_cast<std::size_t>(state.range(1))];
    state.SetLabel(inflater == extraction::inflater::isal ? "ISA-L" : "zlib");
    const fs::path& path = generated.of_size(paragraph_count);
    bench::reset_peak_memory();
    for (auto _ : state) {
        const extraction::input_package package(path.string());
        package.read_entry(
            *package.find_entry("word/document.xml"), extraction::part_read_size,
            [](std::string_view bytes) { benchmark::DoNotOptimize(bytes.data()); }, inflater);
    }
    report(state, paragraph_count, inflated_size(path));
}

// With nothing done per event, the time beyond plain inflating is that of the tokenizer and its
// calls.
struct ignoring_handler : extraction::xml_handler {
    void on_start_element(const extraction::xml_name&,
                          std::span<const extraction::xml_attribute>) override {}
    void on_end_element(const extraction::xml_name&) override {}
    void on_characters(std::string_view) override {}
};

// (b)
void inflate_and_tokenize(benchmark::State& state) {
    const long paragraph_count = state.range(0);
    const fs::path& path = generated.of_size(paragraph_count);
    bench::reset_peak_memory();
    for (auto _ : state) {
        const extraction::input_package package(path.string());
        ignoring_handler handler;
        extraction::xml_tokenizer tokenizer(handler);
        package.read_entry(*package.find_entry("word/document.xml"), extraction::part_read_size,
                           [&](std::string_view bytes) { tokenizer.feed(bytes); });
        // Only the caller knows that the last piece has been fed, so the end of input is told
        // separately.
        tokenizer.finish();
    }
    report(state, paragraph_count, inflated_size(path));
}

// (c)
void find_sentences(benchmark::State& state) {
    const long paragraph_count = state.range(0);
    const fs::path& path = generated.of_size(paragraph_count);
    bench::reset_peak_memory();
    // Declared outside the loop so that the last iteration's count is left to report.
    std::size_t found = 0;
    for (auto _ : state)
        found = extraction::find_and_copy_sentences_with_symbol(path.string(), bench::section_sign)
                    .size();
    report(state, paragraph_count, inflated_size(path));
    state.counters["sentences"] = static_cast<double>(found);
}

// (d)
void find_sentences_with_expat(benchmark::State& state) {
    const long paragraph_count = state.range(0);
    const fs::path& path = generated.of_size(paragraph_count);
    bench::reset_peak_memory();
    std::size_t found = 0;
    for (auto _ : state) {
        const extraction::input_package package(path.string());
        const extraction::sentence_pattern pattern(bench::section_sign);
        std::vector<std::string> sentences;
        const std::size_t main_part = *package.find_entry("word/document.xml");
        extraction::body_walker walker([&](std::string_view text) {
            pattern.find_all_sentences(
                text, [&](std::string_view sentence) { sentences.emplace_back(sentence); });
        });
        test_support::expat_reference parser(walker);
        package.read_entry(main_part, extraction::part_read_size,
                           [&](std::string_view bytes) { parser.feed(bytes); });
        parser.finish();
        found = sentences.size();
    }
    report(state, paragraph_count, inflated_size(path));
    state.counters["sentences"] = static_cast<double>(found);
}

// Long documents of three kinds: the generated prose of 100,000 paragraphs (86 MiB), and the bodies
// of two real documents repeated to some 85 MB, a report's and a manual's (whose tags nearly all
// carry an attribute).
const char* const real_bodies[] = {
    "open-xml-sdk/BackgroundReport - THE WORKING GROUP ON INTERNET GOVERNANCE.docx",
    "docx4j/Docx4j_GettingStarted.docx",
};
constexpr long long_generated_paragraphs = 100'000;
constexpr std::size_t repeated_body_size = std::size_t{85} << 20;

std::string main_part_of(const fs::path& path) {
    const extraction::input_package package(path.string());
    std::string bytes;
    package.read_entry(*package.find_entry("word/document.xml"), extraction::part_read_size,
                       [&](std::string_view piece) { bytes += piece; });
    return bytes;
}

// The main part `real` with the content of its body repeated until the part holds about `size`
// bytes; the section properties that end the body stay at its end.
void write_repeated_body(std::ostream& out, const std::string& real, std::size_t size) {
    const std::size_t body_tag = real.find("<w:body");
    std::size_t end = real.rfind("<w:sectPr");
    if (end == std::string::npos)
        end = real.rfind("</w:body>");
    if (body_tag == std::string::npos || end == std::string::npos || end < body_tag)
        throw std::runtime_error("a main part without a body");
    const std::size_t body = real.find('>', body_tag) + 1;
    const std::string_view content(real.data() + body, end - body);
    out << std::string_view(real).substr(0, body);
    for (std::size_t written = real.size(); written < size; written += content.size())
        out << content;
    out << std::string_view(real).substr(end);
}

struct long_document {
    fs::path path;
    std::size_t tags; // the '<' of its main part
};

const long_document& long_document_of_kind(long kind) {
    static std::map<long, long_document> made;
    static const fs::path folder =
        fs::temp_directory_path() / ("sentrova-reader-bench-long-" + std::to_string(getpid()));
    // Removed when the program ends.
    static const struct remover {
        ~remover() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remove_at_exit;
    auto [it, is_new] = made.try_emplace(kind);
    if (is_new) {
        fs::create_directories(folder);
        it->second.path = folder / (std::to_string(kind) + ".docx");
        write_document(it->second.path, [&](std::ostream& out) {
            if (kind == 0) {
                bench::write_main_part(out, bench::sized(long_generated_paragraphs));
            } else {
                const fs::path real = fs::path(SENTROVA_REAL_DOCUMENTS_DIR) / real_bodies[kind - 1];
                write_repeated_body(out, main_part_of(real), bench::sized(repeated_body_size));
            }
        });
        const std::string main_part = main_part_of(it->second.path);
        it->second.tags =
            static_cast<std::size_t>(std::count(main_part.begin(), main_part.end(), '<'));
    }
    return it->second;
}

// A long document of the first argument's kind inflated by each inflater the build holds, then
// read whole (the second argument one past the inflaters), one after the other in one run.
void long_document_against_inflating(benchmark::State& state) {
    const long_document& document = long_document_of_kind(state.range(0));
    const auto step = static_cast<std::size_t>(state.range(1));
    const auto inflaters = extraction::built_inflaters();
    const bool whole_read = step == inflaters.size();
    std::string label = state.range(0) == 0 ? "generated" : real_bodies[state.range(0) - 1];
    if (whole_read)
        label += ", whole read";
    else
        label += inflaters[step] == extraction::inflater::isal ? ", ISA-L inflating"
                                                               : ", zlib inflating";
    state.SetLabel(label);
    bench::reset_peak_memory();
    for (auto _ : state) {
        if (whole_read) {
            benchmark::DoNotOptimize(extraction::find_and_copy_sentences_with_symbol(
                document.path.string(), bench::section_sign));
            continue;
        }
        const extraction::input_package package(document.path.string());
        package.read_entry(
            *package.find_entry("word/document.xml"), extraction::part_read_size,
            [](std::string_view bytes) { benchmark::DoNotOptimize(bytes.data()); },
            inflaters[step]);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * inflated_size(document.path)));
    state.counters["tags"] = static_cast<double>(document.tags);
    state.counters["peak_rss_MiB"] = bench::peak_memory_mib();
}

// The real bodies only where the collection of real documents lies beside the project.
void long_kinds_and_steps(benchmark::internal::Benchmark* benchmark) {
    for (long kind = 0; kind <= static_cast<long>(std::size(real_bodies)); ++kind) {
        if (kind > 0 && !fs::exists(fs::path(SENTROVA_REAL_DOCUMENTS_DIR) / real_bodies[kind - 1]))
            continue;
        for (std::size_t step = 0; step <= extraction::built_inflaters().size(); ++step)
            benchmark->Args({kind, static_cast<long>(step)});
    }
    benchmark->Unit(benchmark::kMillisecond);
}

void paragraph_counts(benchmark::internal::Benchmark* benchmark) {
    for (const long paragraph_count : {1'000, 100'000, 1'000'000})
        benchmark->Arg(bench::sized(paragraph_count));
    benchmark->Unit(benchmark::kMillisecond);
}

// Runs every size with every inflater: two inflaters would give 3 x 2 = 6 runs. The size arrives
// as range(0) and the inflater's position as range(1), the order inflate_only reads them in.
void paragraph_counts_and_inflaters(benchmark::internal::Benchmark* benchmark) {
    for (const long paragraph_count : {1'000, 100'000, 1'000'000}) {
        for (std::size_t i = 0; i < extraction::built_inflaters().size(); ++i)
            benchmark->Args({bench::sized(paragraph_count), static_cast<long>(i)});
    }
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(inflate_only)->Apply(paragraph_counts_and_inflaters);
BENCHMARK(inflate_and_tokenize)->Apply(paragraph_counts);
BENCHMARK(find_sentences)->Apply(paragraph_counts);
BENCHMARK(find_sentences_with_expat)->Apply(paragraph_counts);
BENCHMARK(long_document_against_inflating)->Apply(long_kinds_and_steps);

} // namespace

BENCHMARK_MAIN();
