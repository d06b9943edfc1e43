// Helpers shared by the tests: scratch folders and the outside tools used as oracles.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace test_support {

// A fresh folder under the system's temporary directory, removed with everything in it.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct command_result {
    int exit_code;
    std::string output; // standard output and standard error together
};

// Runs a shell command line and waits for it.
command_result run_command(const std::string& command_line);

// Quotes a string for the POSIX shell.
std::string shell_quote(const std::string& text);

// The LibreOffice program, or an empty path when it is not installed.
std::filesystem::path find_soffice();

// The plain-text export that LibreOffice makes of a document: one line per paragraph, UTF-8.
// Throws std::runtime_error when the conversion fails.
std::string libreoffice_text_of(const std::filesystem::path& document);

// Converts a document with LibreOffice headless (for instance to "docx:MS Word 2007 XML") and
// returns the path of the converted file in `output_dir`.
std::filesystem::path convert_with_libreoffice(const std::filesystem::path& document,
                                               const std::string& target_format,
                                               const std::string& target_extension,
                                               const std::filesystem::path& output_dir);

// Checks a .docx against the ISO/IEC 29500 transitional schemas; the result's output lists
// every failed check.
command_result validate_docx(const std::filesystem::path& document);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Writes all of `bytes` to the open `descriptor`; the errno of the write that failed, or 0.
int write_all(int descriptor, std::string_view bytes);

// Every entry under `root` with its kind, permissions and, for a file, its bytes: two snapshots
// differ when anything under `root` changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// A path holding a NUL character, which the system would cut at `before_nul`.
std::filesystem::path with_nul(const std::filesystem::path& before_nul,
                               const std::string& after_nul);

// The current folder set for a scope.
class scoped_current_path {
public:
    explicit scoped_current_path(const std::filesystem::path& path);
    ~scoped_current_path();
    scoped_current_path(const scoped_current_path&) = delete;
    scoped_current_path& operator=(const scoped_current_path&) = delete;

private:
    std::filesystem::path previous_ = std::filesystem::current_path();
};

} // namespace test_support
