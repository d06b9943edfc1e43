#include "docx_builder.hpp"

#include "extraction/writer/package_builder.hpp"

#include <stdexcept>

namespace docx_builder {

void write_package(const std::filesystem::path& path, const std::vector<part>& parts) {
    try {
        extraction::package_builder package(path.string());
        for (const part& each : parts)
            package.add(each.name, each.content,
                        each.stored ? extraction::compression{ZIP_CM_STORE}
                                    : extraction::compression{});
        package.close();
    } catch (const extraction::package_error& error) {
        throw std::runtime_error("cannot write '" + path.string() + "': " + error.what());
    }
}

std::string p(std::string_view text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r></w:p>";
}

std::string document_xml(std::string_view body_xml, conformance namespaces) {
    const std::string main = namespaces == conformance::strict
                                 ? "http://purl.oclc.org/ooxml/wordprocessingml/main"
                                 : "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    const std::string relationships =
        namespaces == conformance::strict
            ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
            : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"" +
           main + "\" xmlns:r=\"" + relationships +
           "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
           " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
           " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
           " xmlns:v=\"urn:schemas-microsoft-com:vml\""
           " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
           " mc:Ignorable=\"wps\"><w:body>" +
           std::string(body_xml) + "</w:body></w:document>";
}

std::string package_relationships(std::string_view target, conformance namespaces) {
    const std::string type =
        namespaces == conformance::strict
            ? "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"
            : "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
              "officeDocument";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
           type + "\" Target=\"" + std::string(target) + "\"/></Relationships>";
}

std::vector<part> document_parts(std::string_view body_xml, conformance namespaces) {
    const std::string content_types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    return {{"[Content_Types].xml", content_types},
            {"_rels/.rels", package_relationships("word/document.xml", namespaces)},
            {"word/document.xml", document_xml(body_xml, namespaces)}};
}

} // namespace docx_builder
