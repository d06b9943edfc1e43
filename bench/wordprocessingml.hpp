// Generated WordprocessingML for the benchmarks: prose in paragraphs with tables, its runs split
// the way word processors split them.
#pragma once

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline const std::string section_sign = "\xC2\xA7";

// The words of every text the benchmarks generate, in documents and in plain text alike.
inline const std::vector<std::string> words = {
    "the",   "contract", "party",     "shall",     "within", "days",   "of",          "notice",
    "and",   "any",      "rights",    "under",     "this",   "clause", "remain",      "in",
    "force", "unless",   "agreed",    "otherwise", "by",     "both",   "signatories", "to",
    "a",     "written",  "amendment", "lawful",    "reason", "court",  "may",         "decide"};

// Writes one paragraph of one to three sentences, its text cut into runs of varying format as a
// word processor leaves it after editing; about one sentence in twenty holds the section sign.
inline void write_paragraph(std::ostream& out, std::mt19937& random) {
    out << "<w:p w:rsidR=\"00A81B2C\" w:rsidRDefault=\"00A81B2C\"><w:pPr><w:spacing "
           "w:after=\"120\"/><w:jc w:val=\"both\"/></w:pPr>";
    const int sentences = 1 + static_cast<int>(random() % 3);
    std::string run_text;
    const auto flush_run = [&](bool bold) {
        out << "<w:r w:rsidRPr=\"00C4D3E2\"><w:rPr>" << (bold ? "<w:b/>" : "")
            << "<w:lang w:val=\"en-GB\"/></w:rPr><w:t xml:space=\"preserve\">" << run_text
            << "</w:t></w:r>";
        run_text.clear();
    };
    for (int s = 0; s < sentences; ++s) {
        const int length = 8 + static_cast<int>(random() % 12);
        const int symbol_at = random() % 20 == 0 ? static_cast<int>(random() % length) : -1;
        for (int w = 0; w < length; ++w) {
            if (w == symbol_at)
                run_text += section_sign + " ";
            run_text += words[random() % words.size()];
            run_text += w + 1 < length ? " " : ". ";
            if (random() % 6 == 0) {
                flush_run(random() % 2 == 0);
                if (random() % 4 == 0)
                    out << "<w:proofErr w:type=\"spellStart\"/>";
            }
        }
    }
    flush_run(false);
    out << "</w:p>";
}

inline void write_table(std::ostream& out, std::mt19937& random, long& paragraphs_left) {
    out << "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" "
           "w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol "
           "w:w=\"3000\"/></w:tblGrid>";
    for (int row = 0; row < 3 && paragraphs_left > 0; ++row) {
        out << "<w:tr>";
        for (int cell = 0; cell < 2 && paragraphs_left > 0; ++cell, --paragraphs_left) {
            out << "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>";
            write_paragraph(out, random);
            out << "</w:tc>";
        }
        out << "</w:tr>";
    }
    out << "</w:tbl>";
}

// The main part of a document with `paragraph_count` body paragraphs, one in twenty in a table.
inline void write_main_part(std::ostream& out, long paragraph_count) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<w:body>";
    std::mt19937 random(2024);
    for (long left = paragraph_count; left > 0;) {
        if (random() % 120 == 0) {
            write_table(out, random, left);
        } else {
            write_paragraph(out, random);
            --left;
        }
    }
    out << "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body>"
           "</w:document>";
}

} // namespace bench
