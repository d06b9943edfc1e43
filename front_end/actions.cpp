#include "front_end/actions.hpp"

#include "extraction/extraction.hpp"
#include "front_end/dialogs.hpp"
#include "front_end/front_end.hpp"

#include <QGuiApplication>
#include <QLineEdit>
#include <string>
#include <vector>

namespace front_end {

namespace {

// The window answers no input while documents are read and written; the busy cursor says so
// until the work ends, however it ends. A platform may put a new cursor on the screen only from
// its event loop, which the work blocks (a Mac through AppKit's cursor update), so the loop gets
// one turn first; the user's input stays queued until the work has ended.
struct busy_cursor {
    busy_cursor() {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~busy_cursor() { QGuiApplication::restoreOverrideCursor(); }
    busy_cursor(const busy_cursor&) = delete;
    busy_cursor& operator=(const busy_cursor&) = delete;
};

std::string text_of(const QLineEdit& field) {
    return field.text().toStdString();
}

} // namespace

void browse_file() {
    const QString filename = platform_dialogs.get_open_file_name("Word files (*.docx)");
    entry_input->setText(filename);
}

void browse_output_directory() {
    const QString output_directory = platform_dialogs.get_existing_directory();
    entry_output->setText(output_directory);
}

void convert_docx() {
    const std::string input_path = text_of(*entry_input);
    const std::string output_directory = text_of(*entry_output);
    const std::string output_name = text_of(*entry_output_name);
    const std::string symbol_to_search = text_of(*entry_symbol);

    std::string output_path;
    {
        const busy_cursor busy;
        const std::vector<std::string> copied_sentences =
            extraction::find_and_copy_sentences_with_symbol(input_path, symbol_to_search);
        output_path = output_directory + "/" + output_name + ".docx";
        // Written over, the input would be lost, along with every sentence it still holds.
        extraction::check_output_is_not_input(input_path, output_path);
        extraction::export_sentences_to_word(copied_sentences, output_path);
    }

    const std::string message = "Sentences containing '" + symbol_to_search +
                                "' have been exported to '" + output_path + "'.";
    platform_dialogs.information("File Generated", QString::fromStdString(message));
}

} // namespace front_end
