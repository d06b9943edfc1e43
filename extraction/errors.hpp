// The errors of reading and writing documents: a kind a program can act on, and a message that
// names the file and the cause in plain words for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace extraction {

enum class error_kind {
    not_found,      // no file at the path, or no path at all
    not_a_document, // a file, but no Word document (.docx)
    damaged,        // a Word document whose package or content is broken
    too_large,      // past a limit that keeps time and memory bounded
    no_permission,  // the user may not read the file, or not write the file or folder
    not_writable,   // the path cannot take a new file: a folder, read-only, missing folder
    disk_full,
    is_the_input, // the output path names the input document
    out_of_memory,
    invalid_path, // a path the system cannot use, such as one holding a NUL character
    system,       // any other failure the system reports
};

class document_error : public std::runtime_error {
public:
    document_error(error_kind kind, const std::string& message)
        : std::runtime_error(message)
        , kind_(kind) {}

    error_kind kind() const noexcept { return kind_; }

private:
    error_kind kind_;
};

// An input document that cannot be opened or read.
struct read_error : document_error {
    using document_error::document_error;
};

// An output document that cannot be written.
struct write_error : document_error {
    using document_error::document_error;
};

// What a failed system call on a file means to its user.
struct system_cause {
    error_kind kind;
    std::string words; // completes "cannot open 'x': " or "cannot write 'x': "
};

enum class file_access { reading, writing };

// The one translation of an errno value into a kind and plain words.
system_cause cause_of_system_error(int error_number, file_access access);

// The path as a message shows it. A std::string may hold a NUL character, which would end the
// path early for the system and cut the message short on screen, so it appears as "\0".
std::string printable_path(const std::string& path);

// Throws kind invalid_path (a read_error for reading, a write_error for writing) when no system
// call can take the path as it is: when it holds a NUL character, the system would open another
// file, the one named by what comes before it.
void check_path(const std::string& path, file_access access);

} // namespace extraction
