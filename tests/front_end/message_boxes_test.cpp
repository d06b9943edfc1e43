// The real message boxes: whatever the symbol or a part name holds, it appears as typed, and the
// box stays on the screen however long the names it shows.
#include "docx_builder.hpp"
#include "extraction/extraction.hpp"
#include "test_support.hpp"
#include "window_fixture.hpp"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The text of an XML attribute value that reads as `text`.
std::string xml_escaped(const std::string& text) {
    std::string escaped;
    for (const char character : text) {
        switch (character) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\n':
            escaped += "&#10;";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

// A package whose main part, as its relationship names it, holds no word-processing document.
void write_package_with_main_part(const fs::path& path, const std::string& main_part_name) {
    docx_builder::write_package(
        path, {{"_rels/.rels", docx_builder::package_relationships(xml_escaped(main_part_name))},
               {main_part_name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x/>"}});
}

std::string reading_failure_of(const std::string& input) {
    try {
        extraction::find_and_copy_sentences_with_symbol(input, "§");
    } catch (const std::exception& failure) {
        return failure.what();
    }
    ADD_FAILURE() << "reading " << input << " did not fail";
    return {};
}

#ifdef Q_OS_MACOS
// A Mac shows no title on a box: the title is the box's bold text, the message the text below it.
constexpr bool title_is_the_text = true;
#else
constexpr bool title_is_the_text = false;
#endif

// Where the user reads the message.
QString message_in(const platform_box& box) {
    return title_is_the_text ? box.informative_text : box.text;
}

// What the user reads in the box: its title and the message, each as plain text.
void expect_box_reads(const platform_box& box, const QString& title, const QString& message) {
    if (title_is_the_text) {
        EXPECT_EQ(box.text, title);
    } else {
        EXPECT_EQ(box.window_title, title);
        EXPECT_EQ(box.informative_text, "");
    }
    EXPECT_EQ(message_in(box), message);
    EXPECT_TRUE(box.all_plain);
}

// The tests name their files relative to their own folder, so that the messages hold no
// temporary folder, whose name may be long enough to be shortened.
class message_boxes_test : public window_test {
protected:
    message_boxes_test()
        : working_directory(fs::current_path()) {
        fs::current_path(folder.path());
        show_platform_message_boxes();
    }
    ~message_boxes_test() override { fs::current_path(working_directory); }

    void expect_on_the_screen(const platform_box& box) const {
        EXPECT_LE(box.size_hint.width(), box.screen.width());
        EXPECT_LE(box.size_hint.height(), box.screen.height());
        EXPECT_LE(box.size.width(), box.screen.width());
        EXPECT_LE(box.size.height(), box.screen.height());
    }

    test_support::temp_dir folder;
    const fs::path working_directory;
};

TEST_F(message_boxes_test, symbol_holding_markup_appears_in_file_generated_as_typed) {
    docx_builder::write_package("notes.docx", docx_builder::document_parts(""));
    for (const QString& symbol : {QString("<b>§</b>"), QString("&lt;§&gt;"), QString("§<br>"),
                                  QString("<!--§"), QString("<a href='x'>§</a>")}) {
        SCOPED_TRACE(symbol.toStdString());
        platform_boxes.clear();
        fill_fields("notes.docx", symbol, ".", "list");
        press("btn_convert");

        ASSERT_EQ(platform_boxes.size(), 1u);
        EXPECT_EQ(platform_boxes[0].icon, QMessageBox::Information);
        expect_box_reads(platform_boxes[0], "File Generated",
                         "Sentences containing '" + symbol +
                             "' have been exported to './list.docx'.");
    }
    EXPECT_EQ(diagnostics(), "");
}

TEST_F(message_boxes_test, part_name_holding_markup_appears_in_the_warning_as_typed) {
    // Rendered as rich text, it would hide the cause and show a line of success in bold.
    const std::string name = "word/<b></b><br><br><b>Sentences containing '§' have been exported "
                             "to '…'.</b><!--.xml";
    write_package_with_main_part("hostile.docx", name);
    const std::string reason = reading_failure_of("hostile.docx");
    ASSERT_NE(reason.find("'" + name + "'"), std::string::npos) << reason;

    fill_fields("hostile.docx", "§", ".", "list");
    press("btn_convert");

    ASSERT_EQ(platform_boxes.size(), 1u);
    EXPECT_EQ(platform_boxes[0].icon, QMessageBox::Warning);
    expect_box_reads(platform_boxes[0], "Extraction Failed", QString::fromStdString(reason));
    EXPECT_EQ(diagnostics(), "convert_docx failed: " + reason + "\n");
    EXPECT_FALSE(fs::exists("list.docx"));
}

TEST_F(message_boxes_test, long_part_name_is_shortened_in_the_box_and_kept_whole_on_stderr) {
    const auto name_of = [](const std::string& piece) {
        std::string name = "word/";
        while (name.size() + piece.size() + 4 <= 65'000)
            name += piece;
        return name + ".xml";
    };
    struct long_name {
        const char* what;
        std::string name;
    };
    const long_name cases[] = {
        {"one run of letters", name_of("n")},
        {"characters of four UTF-8 bytes", name_of("\xF0\x9D\x84\x9E")},
        {"short words", name_of("ab ")},
        {"line breaks", name_of("\n")},
    };
    for (const long_name& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path input = std::string(c.what) + ".docx";
        write_package_with_main_part(input, c.name);
        const std::string reason = reading_failure_of(input.string());
        ASSERT_NE(reason.find("'" + c.name + "'"), std::string::npos) << reason.substr(0, 200);
        platform_boxes.clear();
        const std::size_t diagnostics_before = diagnostics().size();

        fill_fields(QString::fromStdString(input.string()), "§", ".", "list");
        press("btn_convert");

        EXPECT_EQ(diagnostics().substr(diagnostics_before),
                  "convert_docx failed: " + reason + "\n");
        ASSERT_EQ(platform_boxes.size(), 1u);
        const platform_box& box = platform_boxes[0];
        EXPECT_TRUE(box.all_plain);
        // What could not be done to which file, and why, stay to read.
        const QString message = message_in(box);
        EXPECT_TRUE(message.startsWith(
            QString::fromStdString("cannot open '" + input.string() +
                                   "': it is not a Word document (.docx): its main part 'word/")))
            << message.first(200).toStdString();
        EXPECT_TRUE(message.endsWith(".xml' is no word-processing document"))
            << message.last(200).toStdString();
        EXPECT_TRUE(message.contains(u'…'));
        EXPECT_LE(message.size(), 1'100);
        EXPECT_TRUE(message.isValidUtf16());
        expect_on_the_screen(box);
    }
}

TEST_F(message_boxes_test, long_symbol_keeps_file_generated_on_the_screen) {
    docx_builder::write_package("notes.docx", docx_builder::document_parts(""));
    // As long as a field takes.
    const QString symbol = QString("§").repeated(32'767);
    fill_fields("notes.docx", symbol, ".", "list");
    press("btn_convert");

    ASSERT_EQ(platform_boxes.size(), 1u);
    const platform_box& box = platform_boxes[0];
    const QString message = message_in(box);
    EXPECT_TRUE(message.startsWith("Sentences containing '§§§"));
    EXPECT_TRUE(message.endsWith("§§§' have been exported to './list.docx'."));
    EXPECT_LE(message.size(), 200);
    expect_on_the_screen(box);
}

} // namespace
