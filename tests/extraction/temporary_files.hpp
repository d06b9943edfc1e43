// Both kinds of temporary file that a new document is kept in until it is complete, for tests
// that run once with each.
#pragma once

#include "extraction/writer/atomic_file.hpp"

#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <string>
#include <unistd.h>

namespace extraction {

inline std::string name_of(temporary_file_kind kind) {
    return kind == temporary_file_kind::named ? "named" : "unnamed";
}

// Found by GoogleTest to print test parameters.
inline void PrintTo(temporary_file_kind kind, std::ostream* out) {
    *out << name_of(kind);
}

} // namespace extraction

namespace temporary_files {

inline const extraction::temporary_file_kind all_kinds[] = {
    extraction::temporary_file_kind::unnamed_where_possible,
    extraction::temporary_file_kind::named,
};

// Whether files in `folder` can do without a name until published (O_TMPFILE, and /proc to name
// them through); where not, unnamed_where_possible gives a named temporary file.
inline bool unnamed_files_work_in(const std::filesystem::path& folder) {
#if defined(__linux__) && defined(O_TMPFILE)
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return std::filesystem::exists("/proc/self/fd");
#else
    (void)folder;
    return false;
#endif
}

} // namespace temporary_files
