// The three buttons' actions, driven through the window as a user drives them.
#include "docx_builder.hpp"
#include "extraction/extraction.hpp"
#include "front_end/front_end.hpp"
#include "test_support.hpp"
#include "window_fixture.hpp"

#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> fixture_paragraphs = {
    "The fee is due in May §. Nothing else here.",
    "No symbol in this one.",
    "Interest § accrues daily! Late fees apply.",
};
const std::vector<std::string> section_sentences = {"The fee is due in May §.",
                                                    "Interest § accrues daily!"};

QString qt(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QString message_for(const QString& symbol, const QString& output_path) {
    return "Sentences containing '" + symbol + "' have been exported to '" + output_path + "'.";
}

// The sentences of a written document, read back: each of its paragraphs is one sentence.
std::vector<std::string> sentences_in(const fs::path& document) {
    return extraction::find_and_copy_sentences_with_symbol(document.string(), "");
}

// The message of what the call throws, to compare with what the window reports.
template <typename call_type> std::string failure_of(call_type call) {
    try {
        call();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

class actions_test : public window_test {
protected:
    actions_test() {
        std::string body;
        for (const std::string& text : fixture_paragraphs)
            body += "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
        docx_builder::write_package(input, docx_builder::document_parts(body));
    }

    void expect_fields(const std::vector<QString>& expected) const {
        EXPECT_EQ(field_texts(), expected);
    }

    void expect_one_information_box(const QString& text) const {
        ASSERT_EQ(information_boxes.size(), 1u);
        EXPECT_EQ(information_boxes[0].title, "File Generated");
        EXPECT_EQ(information_boxes[0].text, text);
        EXPECT_FALSE(information_boxes[0].busy_cursor_shown);
    }

    test_support::temp_dir folder;
    const fs::path input = folder / "notes.docx";
};

TEST_F(actions_test, browse_buttons_put_the_choice_in_their_own_field_only) {
    fill_fields("typed input", "§", "typed output", "list");

    open_file_answer = "/home/ana/Documents/contract.docx";
    press("btn_browse");
    ASSERT_EQ(open_file_filters.size(), 1u);
    EXPECT_EQ(open_file_filters[0], "Word files (*.docx)");
    EXPECT_EQ(directory_dialogs, 0);
    expect_fields({"/home/ana/Documents/contract.docx", "§", "typed output", "list"});

    directory_answer = "/home/ana/Desktop";
    press("btn_output");
    EXPECT_EQ(directory_dialogs, 1);
    EXPECT_EQ(open_file_filters.size(), 1u);
    expect_fields({"/home/ana/Documents/contract.docx", "§", "/home/ana/Desktop", "list"});

    EXPECT_TRUE(information_boxes.empty());
    EXPECT_TRUE(warning_boxes.empty());
}

TEST_F(actions_test, browse_takes_what_the_dialog_gives_back_untested) {
    // A cancelled dialog gives back an empty text; a name is not checked against the filter.
    for (const QString& answer : {QString(""), QString(" notes.txt "), QString("relative/dir")}) {
        SCOPED_TRACE(answer.toStdString());
        fill_fields("typed input", "", "typed output", "");
        open_file_answer = answer;
        directory_answer = answer;
        press("btn_browse");
        press("btn_output");
        expect_fields({answer, "", answer, ""});
    }
    EXPECT_TRUE(warning_boxes.empty());
}

TEST_F(actions_test, extract_sentences_writes_the_document_and_reports_where) {
    const fs::path output_directory = folder / "out";
    fs::create_directory(output_directory);
    fill_fields(qt(input), "§", qt(output_directory), "list");

    press("btn_convert");

    const fs::path output = output_directory / "list.docx";
    EXPECT_EQ(sentences_in(output), section_sentences);
    expect_one_information_box(message_for("§", qt(output)));
    EXPECT_TRUE(warning_boxes.empty());
    EXPECT_EQ(diagnostics(), "");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    expect_fields({qt(input), "§", qt(output_directory), "list"});
}

TEST_F(actions_test, busy_cursor_is_up_when_the_platform_gets_its_turn_before_the_work) {
    const fs::path output = folder / "list.docx";
    fill_fields(qt(input), "§", qt(folder.path()), "list");
    // Runs at the first turn of the event loop: without one during the press, only after it.
    struct turn {
        bool taken = false;
        bool busy_cursor_up = false;
        bool output_written = false;
    } seen;
    QTimer::singleShot(0, root.get(), [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen = {true, cursor != nullptr && cursor->shape() == Qt::WaitCursor, fs::exists(output)};
    });

    press("btn_convert");

    EXPECT_TRUE(seen.taken) << "the event loop had no turn during the press";
    EXPECT_TRUE(seen.busy_cursor_up);
    EXPECT_FALSE(seen.output_written) << "the turn came after the work";
    EXPECT_EQ(sentences_in(output), section_sentences);
    expect_one_information_box(message_for("§", qt(output)));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(actions_test, symbol_reaches_the_message_as_typed) {
    // Nothing in the fixture matches these; the document is written all the same.
    for (const QString& symbol : {QString(""), QString("l'été"), QString(" § "), QString("?!.")}) {
        SCOPED_TRACE(symbol.toStdString());
        information_boxes.clear();
        fill_fields(qt(input), symbol, qt(folder.path()), "list");
        fs::remove(folder / "list.docx");
        press("btn_convert");
        expect_one_information_box(message_for(symbol, qt(folder / "list.docx")));
        EXPECT_TRUE(fs::exists(folder / "list.docx"));
    }
    EXPECT_TRUE(warning_boxes.empty());
}

TEST_F(actions_test, output_path_is_directory_slash_name_dot_docx) {
    const std::string base = folder.path().string();
    fs::create_directory(folder / "sub");
    // A folder whose name ends in a space, beside one named without it.
    fs::create_directory(folder / "out ");
    // The directory is chosen relative to the working directory in the last case.
    const fs::path working_directory = fs::current_path();
    fs::current_path(folder.path());
    fs::create_directory("out");

    struct composition {
        std::string output_directory;
        std::string output_name;
        std::string output_path;
    };
    // Paths at the root of the file system are tested below, without writing there.
    const composition cases[] = {
        {base, "list", base + "/list.docx"},
        {base + "/", "list", base + "//list.docx"},
        {base, "list.docx", base + "/list.docx.docx"},
        {base, "", base + "/.docx"},
        {base, "sub/list", base + "/sub/list.docx"},
        {base, " list ", base + "/ list .docx"},
        {base + "/out ", "list", base + "/out /list.docx"},
        {"out", "list", "out/list.docx"},
    };
    for (const composition& entry : cases) {
        SCOPED_TRACE(entry.output_path);
        information_boxes.clear();
        fill_fields(qt(input), "§", QString::fromStdString(entry.output_directory),
                    QString::fromStdString(entry.output_name));
        press("btn_convert");
        expect_one_information_box(message_for("§", QString::fromStdString(entry.output_path)));
        EXPECT_EQ(sentences_in(entry.output_path), section_sentences);
    }
    fs::current_path(working_directory);
    EXPECT_TRUE(warning_boxes.empty());
}

TEST_F(actions_test, output_path_at_the_root_is_composed_the_same_way) {
    // Into a folder at the root that does not exist, so that nothing is written there: the
    // failed export names the path it was given.
    const std::string missing = fs::path(folder.path()).filename().string() + "-missing";
    ASSERT_FALSE(fs::exists("/" + missing));
    const std::pair<QString, std::string> cases[] = {
        {"", "/" + missing + "/list.docx"},
        {"/", "//" + missing + "/list.docx"},
    };
    for (const auto& [output_directory, output_path] : cases) {
        SCOPED_TRACE(output_path);
        warning_boxes.clear();
        fill_fields(qt(input), "§", output_directory, QString::fromStdString(missing + "/list"));
        press("btn_convert");
        EXPECT_TRUE(information_boxes.empty());
        ASSERT_EQ(warning_boxes.size(), 1u);
        EXPECT_TRUE(warning_boxes[0].text.contains(QString::fromStdString("'" + output_path + "'")))
            << warning_boxes[0].text.toStdString();
    }
    EXPECT_FALSE(fs::exists("/" + missing));
}

TEST_F(actions_test, all_fields_empty_fails_on_the_input_and_writes_nothing) {
    const std::string reason =
        failure_of([] { extraction::find_and_copy_sentences_with_symbol("", ""); });
    ASSERT_FALSE(reason.empty());

    press("btn_convert");

    EXPECT_TRUE(information_boxes.empty());
    ASSERT_EQ(warning_boxes.size(), 1u);
    EXPECT_EQ(warning_boxes[0].title, "Extraction Failed");
    EXPECT_EQ(warning_boxes[0].text, QString::fromStdString(reason));
    EXPECT_FALSE(warning_boxes[0].busy_cursor_shown);
    EXPECT_EQ(diagnostics(), "convert_docx failed: " + reason + "\n");
    EXPECT_FALSE(fs::exists("/.docx"));
    expect_fields({"", "", "", ""});
}

TEST_F(actions_test, failure_reports_its_cause_and_leaves_everything_as_it_was) {
    test_support::write_file(folder / "notes.pdf", "%PDF-1.4 not a Word document");
    fs::create_directory(folder / "out");
    struct failing_run {
        const char* what;
        fs::path input;
        fs::path output_directory;
        fs::path never_written; // the folder that must stay as it was
    };
    const failing_run cases[] = {
        // The input is read before anything is written.
        {"input is no Word document", folder / "notes.pdf", folder / "out", folder / "out"},
        {"input is missing", folder / "missing.docx", folder / "out", folder / "out"},
        // The input is read and its sentences gathered; then the export fails.
        {"output directory is missing", input, folder / "missing", folder / "missing"},
    };
    for (const failing_run& run : cases) {
        SCOPED_TRACE(run.what);
        const fs::path output = run.output_directory / "list.docx";
        const std::string reason = failure_of([&] {
            extraction::export_sentences_to_word(
                extraction::find_and_copy_sentences_with_symbol(run.input.string(), "§"),
                output.string());
        });
        ASSERT_FALSE(reason.empty());
        warning_boxes.clear();

        fill_fields(qt(run.input), "§", qt(run.output_directory), "list");
        const std::size_t diagnostics_before = diagnostics().size();
        press("btn_convert");

        EXPECT_TRUE(information_boxes.empty());
        ASSERT_EQ(warning_boxes.size(), 1u);
        EXPECT_EQ(warning_boxes[0].title, "Extraction Failed");
        EXPECT_EQ(warning_boxes[0].text, QString::fromStdString(reason));
        EXPECT_EQ(diagnostics().substr(diagnostics_before),
                  "convert_docx failed: " + reason + "\n");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(!fs::exists(run.never_written) || fs::is_empty(run.never_written));
        expect_fields({qt(run.input), "§", qt(run.output_directory), "list"});
    }
}

// The names of the entries in `directory`.
std::set<std::string> entries_of(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(actions_test, output_that_is_the_input_is_refused_and_the_input_kept) {
    // Dated a year back, so that any write shows in the time even where it is coarse.
    const fs::file_time_type long_ago = fs::last_write_time(input) - std::chrono::hours(24 * 365);
    fs::last_write_time(input, long_ago);
    const std::string original = test_support::read_file(input);
    fs::create_directory_symlink(folder.path(), folder / "link");
    fs::create_symlink(input, folder / "alias.docx");
    fs::create_hard_link(input, folder / "hard.docx");
    const std::set<std::string> entries = entries_of(folder.path());
    const fs::path working_directory = fs::current_path();
    fs::current_path(folder.path());

    const std::string base = folder.path().string();
    struct spelling {
        const char* what;
        std::string input;
        std::string output_directory;
        std::string output_name;
    };
    const spelling cases[] = {
        {"the input's own folder and name", input.string(), base, "notes"},
        {"a dot folder", input.string(), base + "/.", "notes"},
        {"a trailing slash", input.string(), base + "/", "notes"},
        {"a parent and back", input.string(), base + "/../" + folder.path().filename().string(),
         "notes"},
        {"a symbolic link to the folder", input.string(), base + "/link", "notes"},
        {"a symbolic link to the file", input.string(), base, "alias"},
        {"a hard link", input.string(), base, "hard"},
        {"a relative input", "notes.docx", base, "notes"},
        {"a relative output", input.string(), ".", "notes"},
    };
    for (const spelling& c : cases) {
        SCOPED_TRACE(c.what);
        warning_boxes.clear();
        fill_fields(QString::fromStdString(c.input), "§",
                    QString::fromStdString(c.output_directory),
                    QString::fromStdString(c.output_name));
        press("btn_convert");

        const std::string output_path = c.output_directory + "/" + c.output_name + ".docx";
        EXPECT_TRUE(information_boxes.empty());
        ASSERT_EQ(warning_boxes.size(), 1u);
        EXPECT_EQ(warning_boxes[0].title, "Extraction Failed");
        EXPECT_EQ(warning_boxes[0].text,
                  QString::fromStdString("cannot write '" + output_path +
                                         "': it is the input document; choose another name or "
                                         "folder"));
        EXPECT_EQ(test_support::read_file(input), original);
        EXPECT_EQ(fs::last_write_time(input), long_ago);
        EXPECT_EQ(entries_of(folder.path()), entries);
    }
    fs::current_path(working_directory);
}

TEST_F(actions_test, output_name_with_a_nul_is_refused_with_the_nul_shown) {
    const std::set<std::string> entries = entries_of(folder.path());
    fill_fields(qt(input), "§", qt(folder.path()), QString("notes") + QChar(u'\0') + "x");
    press("btn_convert");

    EXPECT_TRUE(information_boxes.empty());
    ASSERT_EQ(warning_boxes.size(), 1u);
    EXPECT_EQ(warning_boxes[0].text,
              QString::fromStdString("cannot write '" + folder.path().string() +
                                     "/notes\\0x.docx': the path holds a NUL character (shown as "
                                     "\\0), which no file name can contain"));
    EXPECT_EQ(entries_of(folder.path()), entries);
}

TEST_F(actions_test, each_press_is_a_whole_new_run) {
    const fs::path output = folder / "list.docx";
    test_support::write_file(output, "an older file in the way");
    fill_fields(qt(input), "§", qt(folder.path()), "list");

    press("btn_convert");
    EXPECT_EQ(sentences_in(output), section_sentences);
    press("btn_convert");
    EXPECT_EQ(sentences_in(output), section_sentences);
    front_end::entry_symbol->setText("fee");
    press("btn_convert");
    EXPECT_EQ(sentences_in(output),
              (std::vector<std::string>{"The fee is due in May §.", "Late fees apply."}));

    ASSERT_EQ(information_boxes.size(), 3u);
    EXPECT_EQ(information_boxes[0].text, message_for("§", qt(output)));
    EXPECT_EQ(information_boxes[1].text, message_for("§", qt(output)));
    EXPECT_EQ(information_boxes[2].text, message_for("fee", qt(output)));
    EXPECT_TRUE(warning_boxes.empty());
}

} // namespace
