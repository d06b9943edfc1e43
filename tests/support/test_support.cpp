#include "test_support.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace test_support {

temp_dir::temp_dir() {
    std::random_device rng;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("sentrova-test-" + std::to_string(rng()));
        // False means that the name is already taken, so another is tried; the destructor thus
        // deletes only a folder that this object made.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

temp_dir::~temp_dir() {
    // Errors are collected here instead of thrown, as an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    // Tests may have made files read-only; make them removable again first.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // This runs before the iterator moves on, so a closed folder is opened up before the walk
        // descends into it.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

command_result run_command(const std::string& command_line) {
    // A null pipe means that the shell could not be started; a program the shell cannot find shows
    // as exit code 127 instead.
    FILE* pipe = popen((command_line + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run: " + command_line);
    std::string output;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A shell ended by a signal has no exit code and gives -1.
    const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {exit_code, output};
}

// Within single quotes only the quote itself is special, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. An empty text becomes '', which is
// still one argument.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

fs::path find_soffice() {
    // The order matters: the first path that exists wins.
    for (const char* candidate : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice",
                                  "/Applications/LibreOffice.app/Contents/MacOS/soffice",
                                  "/opt/homebrew/bin/soffice", "/usr/local/bin/soffice"}) {
        if (fs::exists(candidate))
            return candidate;
    }
    return {};
}

fs::path convert_with_libreoffice(const fs::path& document, const std::string& target_format,
                                  const std::string& target_extension, const fs::path& output_dir) {
    const fs::path soffice = find_soffice();
    if (soffice.empty())
        throw std::runtime_error("LibreOffice is not installed");
    // A profile of its own lets conversions run side by side in parallel tests. It is also the
    // home LibreOffice sees, as it makes ~/.config and a settings cache there all the same.
    temp_dir profile;
    const std::string command =
        "HOME=" + shell_quote(profile.path().string()) + " " + shell_quote(soffice.string()) +
        " -env:UserInstallation=file://" + profile.path().string() +
        " --headless --norestore --convert-to " + shell_quote(target_format) + " --outdir " +
        shell_quote(output_dir.string()) + " " + shell_quote(document.string());
    const command_result result = run_command(command);
    fs::path converted = output_dir / document.stem();
    // The extension is appended, not replaced, because the stem may hold dots: a.b.docx converted
    // to txt is looked for as a.b.txt.
    converted += "." + target_extension;
    // An exit code of zero is not enough; the converted file must exist too.
    if (result.exit_code != 0 || !fs::exists(converted))
        throw std::runtime_error("LibreOffice could not convert '" + document.string() +
                                 "': " + result.output);
    return converted;
}

std::string libreoffice_text_of(const fs::path& document) {
    temp_dir out;
    const fs::path text =
        convert_with_libreoffice(document, "txt:Text (encoded):UTF8", "txt", out.path());
    // The text is read into memory here, since its folder goes away with `out` on return.
    std::string content = read_file(text);
    // LibreOffice starts its UTF-8 text with a byte-order mark.
    if (content.rfind("\xEF\xBB\xBF", 0) == 0)
        content.erase(0, 3);
    return content;
}

command_result validate_docx(const fs::path& document) {
    const fs::path script = fs::path(SENTROVA_TEST_SUPPORT_DIR) / "ooxml-schemas" / "validate-docx";
    // Naming bash lets the script run without execute permission.
    return run_command("bash " + shell_quote(script.string()) + " --quiet " +
                       shell_quote(document.string()));
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps the bytes as they are, without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read '" + path.string() + "'");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno != EINTR)
            return errno;
        if (count > 0)
            bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write '" + path.string() + "'");
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // The status is that of a link itself, so a link's target is not read. Permissions are
        // written in decimal: 0644 appears as 420.
        const fs::file_status status = entry.symlink_status();
        std::string description = std::to_string(static_cast<int>(status.type())) + " " +
                                  std::to_string(static_cast<unsigned>(status.permissions()));
        if (status.type() == fs::file_type::regular)
            description.append(" ").append(read_file(entry.path()));
        entries[entry.path().string()] = description;
    }
    return entries;
}

fs::path with_nul(const fs::path& before_nul, const std::string& after_nul) {
    // The NUL is built by count, as the literal "\0" would convert to an empty string.
    return fs::path(before_nul.string() + std::string(1, '\0') + after_nul);
}

scoped_current_path::scoped_current_path(const fs::path& path) {
    // The member initializer of `previous_` has already saved the old folder when this runs. The
    // current folder belongs to the whole process, so relative paths in other threads change with
    // it.
    fs::current_path(path);
}

scoped_current_path::~scoped_current_path() {
    fs::current_path(previous_);
}

} // namespace test_support
