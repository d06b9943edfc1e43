#include "extraction/errors.hpp"

#include "extraction/ascii.hpp"

#include <cerrno>
#include <system_error>

namespace extraction {

system_cause cause_of_system_error(int error_number, file_access access) {
    const bool reading = access == file_access::reading;
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
        return {error_kind::not_found, "the file does not exist"};
    case EACCES:
    case EPERM:
        return {error_kind::no_permission, reading ? "there is no permission to read it"
                                                   : "there is no permission to write it"};
    case EISDIR:
        return {reading ? error_kind::not_a_document : error_kind::not_writable,
                reading ? "it is a folder, not a file" : "it is a folder"};
    case EROFS:
        return {error_kind::not_writable, "the disk is read-only"};
    case ENOSPC:
    case EDQUOT:
        return {error_kind::disk_full, "the disk is full"};
    case EFBIG:
        return {error_kind::too_large, "the file would be larger than the system allows"};
    case EIO:
        return {error_kind::system, "the disk reported an error"};
    case ENOMEM:
        return {error_kind::out_of_memory, "there is not enough memory"};
    case ENAMETOOLONG:
        return {error_kind::invalid_path, "the path is too long"};
    case ELOOP:
        return {error_kind::invalid_path, "the path runs through too many symbolic links"};
    default: {
        std::string words = std::generic_category().message(error_number);
        if (!words.empty())
            words[0] = ascii::to_lower(words[0]);
        return {error_kind::system, words};
    }
    }
}

std::string printable_path(const std::string& path) {
    std::string shown;
    shown.reserve(path.size());
    for (const char character : path) {
        if (character == '\0')
            shown += "\\0";
        else
            shown += character;
    }
    return shown;
}

void check_path(const std::string& path, file_access access) {
    if (path.find('\0') == std::string::npos)
        return;
    const bool reading = access == file_access::reading;
    const std::string message = (reading ? "cannot open '" : "cannot write '") +
                                printable_path(path) +
                                "': the path holds a NUL character (shown as \\0), which no file "
                                "name can contain";
    if (reading)
        throw read_error(error_kind::invalid_path, message);
    throw write_error(error_kind::invalid_path, message);
}

} // namespace extraction
