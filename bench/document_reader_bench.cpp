// Reading a document against the least work any reader must do, in one run: (a) inflating the
// main part, with each inflater the build holds; (b) inflating it and tokenizing it with empty
// handlers; (c) the whole find_and_copy_sentences_with_symbol; and (d) the same walk and search
// with expat in place of our tokenizer. The documents are generated prose with tables, and with
// runs split the way word processors split them.
#include "expat_reference.hpp"
#include "extraction/body_walker.hpp"
#include "extraction/document_reader.hpp"
#include "extraction/entry_inflater.hpp"
#include "extraction/extraction.hpp"
#include "extraction/input_package.hpp"
#include "extraction/package_builder.hpp"
#include "extraction/xml_tokenizer.hpp"
#include "extraction/zip_handle.hpp"
#include "input_size.hpp"
#include "peak_memory.hpp"
#include "wordprocessingml.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A .docx with `paragraph_count` body paragraphs, one in twenty in a table. The main part is
// written to disk first and deflated from there, so that making it takes little memory.
void write_document(const fs::path& path, long paragraph_count) {
    const fs::path main_part = path.string() + ".document.xml";
    {
        std::ofstream out(main_part, std::ios::binary);
        bench::write_main_part(out, paragraph_count);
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
            write_document(it->second, paragraph_count);
        }
        return it->second;
    }

private:
    fs::path folder_ =
        fs::temp_directory_path() / ("sentrova-reader-bench-" + std::to_string(getpid()));
    std::map<long, fs::path> paths_;
};

documents generated;

struct open_main_part {
    extraction::zip_handle package;
    zip_uint64_t index;
};

open_main_part open_main_part_of(const fs::path& path) {
    int error_code = 0;
    extraction::zip_handle package(zip_open(path.c_str(), ZIP_RDONLY, &error_code));
    const zip_int64_t index = package ? zip_name_locate(package.get(), "word/document.xml", 0) : -1;
    if (index < 0)
        throw std::runtime_error("cannot open " + path.string());
    return {std::move(package), static_cast<zip_uint64_t>(index)};
}

void report(benchmark::State& state, long paragraph_count, std::uint64_t inflated_bytes) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * paragraph_count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated_bytes));
    state.counters["time_per_paragraph"] = benchmark::Counter(
        static_cast<double>(paragraph_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MiB"] = bench::peak_memory_mib();
}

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
        tokenizer.finish();
    }
    report(state, paragraph_count, inflated_size(path));
}

// (c)
void find_sentences(benchmark::State& state) {
    const long paragraph_count = state.range(0);
    const fs::path& path = generated.of_size(paragraph_count);
    bench::reset_peak_memory();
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

void paragraph_counts(benchmark::internal::Benchmark* benchmark) {
    for (const long paragraph_count : {1'000, 100'000, 1'000'000})
        benchmark->Arg(bench::sized(paragraph_count));
    benchmark->Unit(benchmark::kMillisecond);
}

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

} // namespace

BENCHMARK_MAIN();
