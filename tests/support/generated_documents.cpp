#include "generated_documents.hpp"

#include "docx_builder.hpp"
#include "extraction/writer/package_builder.hpp"
#include "extraction/writer/streamed_source.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <memory>
#include <stdexcept>
#include <zip.h>

namespace generated_documents {

namespace {

constexpr std::size_t piece_size = 64 * 1024;

// The bytes of a generated part, made piece by piece as libzip reads them.
class part_source : public extraction::streamed_source {
public:
    explicit part_source(const generated_part& part)
        : runs_(part.runs) {}

private:
    void restart() override {
        run_ = 0;
        index_ = 0;
    }

    std::string_view next_piece() override {
        piece_.clear();
        while (piece_.empty()) {
            while (run_ < runs_.size() && index_ == runs_[run_].count) {
                ++run_;
                index_ = 0;
            }
            if (run_ == runs_.size())
                return {};
            runs_[run_].piece(index_++, piece_);
        }
        return piece_;
    }

    std::vector<run_of_pieces> runs_;
    std::size_t run_ = 0;
    std::uint64_t index_ = 0;
    std::string piece_;
};

// `count` copies of `text`.
run_of_pieces repeated(std::uint64_t count, std::string text) {
    return {count, [text = std::move(text)](std::uint64_t, std::string& out) { out += text; }};
}

// `bytes` bytes made by `fill(i, size, out)` in pieces of piece_size.
run_of_pieces
filled(std::size_t bytes,
       std::function<void(std::uint64_t i, std::size_t size, std::string& out)> fill) {
    return {(bytes + piece_size - 1) / piece_size,
            [bytes, fill = std::move(fill)](std::uint64_t i, std::string& out) {
                fill(i, std::min<std::size_t>(piece_size, bytes - i * piece_size), out);
            }};
}

const std::string anchor_text = "Anchor \xC2\xA7.";

std::string anchor_paragraph_start() {
    return "<w:p><w:r><w:t>" + anchor_text +
           "</w:t></w:r><w:r><w:pict><v:shape><v:textbox><w:txbxContent>";
}

const std::string anchor_paragraph_end =
    "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>";

std::uint64_t next_random(std::uint64_t& state) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 33;
}

// Sentences of eight to twenty words; picked at random, each is one match for deflate.
const std::array<std::string, 64>& sentences() {
    static const std::array<std::string, 64> table = [] {
        static const char* const words[] = {
            "the",   "contract", "party",  "shall",   "within",    "days",   "of",     "notice",
            "and",   "any",      "rights", "under",   "this",      "clause", "remain", "in",
            "force", "unless",   "agreed", "written", "amendment", "lawful", "reason", "court"};
        std::array<std::string, 64> made;
        std::uint64_t state = 7;
        for (std::string& sentence : made) {
            const std::uint64_t count = 8 + next_random(state) % 13;
            for (std::uint64_t i = 0; i < count; ++i) {
                sentence += words[next_random(state) % std::size(words)];
                sentence += i + 1 == count ? ". " : " ";
            }
        }
        return made;
    }();
    return table;
}

// A run of one piece.
run_of_pieces once(std::string text) {
    return repeated(1, std::move(text));
}

// The main part's start, its root declaring w and v, and its end.
std::string document_start() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>";
}

std::string document_end() {
    return "</w:body></w:document>";
}

// Sentences of the table picked at random, `size` bytes of them, the same for every `seed`.
void append_prose(std::string& out, std::size_t size, std::uint64_t seed) {
    std::uint64_t state = seed * 2 + 1;
    const std::size_t end = out.size() + size;
    while (out.size() < end) {
        const std::string& sentence = sentences()[next_random(state) % sentences().size()];
        out.append(sentence, 0, std::min(sentence.size(), end - out.size()));
    }
}

} // namespace

void write_package(const std::filesystem::path& path, const std::vector<generated_part>& parts) {
    const std::vector<docx_builder::part> package_parts = docx_builder::document_parts("");
    // Declared before the package, which reads them until it is closed or dropped.
    std::vector<std::unique_ptr<part_source>> sources;
    try {
        extraction::package_builder package(path.string());
        for (const docx_builder::part& part : package_parts) {
            if (part.name != "word/document.xml")
                package.add(part.name, part.content);
        }
        for (const generated_part& part : parts) {
            sources.push_back(std::make_unique<part_source>(part));
            // Level 3 writes a part of gigabytes in seconds and deflates the prose some 20
            // times, as much as level 6 nearly and four times what level 1 does.
            package.add(part.name, sources.back()->source(),
                        part.stored ? extraction::compression{ZIP_CM_STORE}
                                    : extraction::compression{ZIP_CM_DEFLATE, 3});
        }
        package.close();
    } catch (const std::exception& error) {
        for (const std::unique_ptr<part_source>& source : sources) {
            if (source->failure)
                std::rethrow_exception(source->failure);
        }
        throw std::runtime_error("cannot write '" + path.string() + "': " + error.what());
    }
}

generated_part text_boxes(int anchors, std::size_t box_text) {
    generated_part part{"word/document.xml", {once(document_start())}};
    for (int k = 0; k < anchors; ++k) {
        part.runs.push_back(once(anchor_paragraph_start()));
        part.runs.push_back(repeated(static_cast<std::uint64_t>(k), "<w:p/>"));
        part.runs.push_back(once("<w:p><w:r><w:t>"));
        part.runs.push_back(
            filled(box_text, [k](std::uint64_t i, std::size_t size, std::string& out) {
                append_prose(out, size, (static_cast<std::uint64_t>(k) << 32) + i);
            }));
        part.runs.push_back(once("</w:t></w:r></w:p>" + anchor_paragraph_end));
    }
    part.runs.push_back(once(document_end()));
    return part;
}

generated_part empty_text_box_paragraphs(std::size_t count) {
    return {"word/document.xml",
            {once(document_start() + anchor_paragraph_start()), repeated(count, "<w:p/>"),
             once(anchor_paragraph_end + document_end())},
            true};
}

generated_part nested_declarations(std::size_t depth, std::size_t prefixes,
                                   const std::string& uri) {
    std::string tag = "<e";
    for (std::size_t j = 0; j < prefixes; ++j)
        tag += " xmlns:p" + std::to_string(j) + "=\"" + uri + "\"";
    tag += ">";
    return {"word/document.xml",
            {once(document_start()), repeated(depth, std::move(tag)), repeated(depth, "</e>"),
             once(document_end())}};
}

generated_part long_start_tag(std::size_t bytes, tag_filler filler) {
    const std::string before = filler == tag_filler::attributes ? " a" : " xmlns:p";
    const std::string after = filler == tag_filler::attributes ? "=\"\"" : "=\"urn:p\"";
    // Attributes numbered from 1, as many as fill `bytes`, so many to a piece.
    constexpr std::uint64_t per_piece = 4096;
    std::uint64_t count = 0;
    std::size_t made = 0;
    for (std::uint64_t digits = 1, first = 1; made < bytes; ++digits, first *= 10) {
        // The numbers of `digits` digits, from `first`, or as many of them as fill the rest.
        const std::size_t each = before.size() + digits + after.size();
        const std::uint64_t numbers =
            std::min<std::uint64_t>(9 * first, (bytes - made + each - 1) / each);
        count += numbers;
        made += numbers * each;
    }
    return {"word/document.xml",
            {once(document_start() + "<w:p"),
             {(count + per_piece - 1) / per_piece,
              [=](std::uint64_t i, std::string& out) {
                  char number[24];
                  for (std::uint64_t n = i * per_piece + 1;
                       n <= std::min(count, (i + 1) * per_piece); ++n) {
                      out += before;
                      out.append(number, std::to_chars(number, number + sizeof number, n).ptr);
                      out += after;
                  }
              }},
             once("/>" + document_end())}};
}

generated_part start_tag_of_references(std::size_t attributes, std::size_t value_bytes) {
    const std::string value = "&amp;" + std::string(value_bytes - 5, 'v');
    return {"word/document.xml",
            {once(document_start() + "<w:p"),
             {attributes,
              [value](std::uint64_t i, std::string& out) {
                  out += " a" + std::to_string(i + 1) + "=\"" + value + "\"";
              }},
             once("/>" + document_end())},
            true};
}

generated_part long_names(std::size_t depth, std::size_t name_bytes) {
    const auto name = filled(name_bytes, [](std::uint64_t, std::size_t size, std::string& out) {
        out.append(size, 'n');
    });
    generated_part part{"word/document.xml", {once(document_start())}, true};
    for (std::size_t i = 0; i < depth; ++i) {
        part.runs.push_back(once("<"));
        part.runs.push_back(name);
        part.runs.push_back(once(">"));
    }
    for (std::size_t i = 0; i < depth; ++i) {
        part.runs.push_back(once("</"));
        part.runs.push_back(name);
        part.runs.push_back(once(">"));
    }
    part.runs.push_back(once(document_end()));
    return part;
}

generated_part tiny_sentences(std::size_t bytes) {
    return {"word/document.xml",
            {once(document_start() + "<w:p><w:r><w:t>"),
             filled(bytes,
                    [](std::uint64_t i, std::size_t size, std::string& out) {
                        static const std::string sentences = [] {
                            std::string made;
                            while (made.size() < piece_size + 3)
                                made += "a. ";
                            return made;
                        }();
                        out.append(sentences, i * piece_size % 3, size);
                    }),
             once("</w:t></w:r></w:p>" + document_end())},
            true};
}

generated_part one_long_sentence(std::uint64_t count, const std::string& piece) {
    return {
        "word/document.xml",
        {once(document_start() + "<w:p><w:r><w:t xml:space=\"preserve\">Anchor \xC2\xA7 </w:t>"),
         repeated(count, piece), once("<w:t>.</w:t></w:r></w:p>" + document_end())}};
}

void write_empty_parts(const std::filesystem::path& path, std::size_t count,
                       std::size_t name_bytes) {
    try {
        extraction::package_builder package(path.string());
        const std::vector<docx_builder::part> parts =
            docx_builder::document_parts(docx_builder::p(anchor_text));
        for (const docx_builder::part& part : parts)
            package.add(part.name, part.content);
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = "e/" + std::to_string(i);
            if (name.size() < name_bytes)
                name.insert(2, name_bytes - name.size(), 'n');
            package.add(name, "", extraction::compression{ZIP_CM_STORE});
        }
        package.close();
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot write '" + path.string() + "': " + error.what());
    }
}

} // namespace generated_documents
