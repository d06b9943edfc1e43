// A new file that appears at its path complete or not at all: until publish() nobody sees it, and
// a file it replaces stays as it was. What the system refuses is a write_error naming the path.
#pragma once

#include <memory>
#include <string>

namespace extraction {

// How the file is kept out of sight until it is published. Where the system offers it (Linux, on
// most file systems), the file has no name at all until then, so that even a killed process
// leaves nothing behind (but for the instant between naming it and renaming it over a file it
// replaces); elsewhere it has a hidden temporary name in the path's folder, removed again when
// the file is dropped.
enum class temporary_file_kind {
    unnamed_where_possible, // what the program uses
    named,                  // what systems without unnamed files get; for the tests to drive
};

class atomic_file {
public:
    // Fails unless `path` can take a new file, then opens one in its folder. A file the new one
    // will replace lends it its permissions; otherwise the umask decides them, as for any file.
    explicit atomic_file(const std::string& path,
                         temporary_file_kind kind = temporary_file_kind::unnamed_where_possible);
    // Drops the file unless it was published.
    ~atomic_file();
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;

    // Where the content is written; open for writing and seeking until the file is published.
    int descriptor() const;

    // Waits until every byte written is on the disk, then puts the file at the path, replacing
    // whatever is there in one step. Once only; after a failure the path is as it was.
    void publish();

private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace extraction
