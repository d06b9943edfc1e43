#include "docx_fixture.hpp"

#include "extraction/zip_handle.hpp"

#include <stdexcept>

namespace {

void add_part(zip_t* archive, const char* name, const std::string& content) {
    extraction::zip_source_handle source(
        zip_source_buffer(archive, content.data(), content.size(), 0));
    if (!source || zip_file_add(archive, name, source.get(), ZIP_FL_ENC_UTF_8) < 0)
        throw std::runtime_error(std::string("cannot add ") + name + ": " + zip_strerror(archive));
    source.release();
}

} // namespace

void write_docx(const std::filesystem::path& path, const std::vector<std::string>& paragraphs) {
    const std::string content_types =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(</Types>)";
    const std::string relationships =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        R"(</Relationships>)";
    std::string document =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
    for (const std::string& text : paragraphs)
        document += R"(<w:p><w:r><w:t xml:space="preserve">)" + text + "</w:t></w:r></w:p>";
    document += "</w:body></w:document>";

    int error = 0;
    extraction::zip_handle archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive)
        throw std::runtime_error("cannot create " + path.string());
    add_part(archive.get(), "[Content_Types].xml", content_types);
    add_part(archive.get(), "_rels/.rels", relationships);
    add_part(archive.get(), "word/document.xml", document);
    if (zip_close(archive.get()) < 0)
        throw std::runtime_error("cannot write " + path.string() + ": " +
                                 zip_strerror(archive.get()));
    archive.release();
}
