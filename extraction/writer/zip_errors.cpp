#include "extraction/writer/zip_errors.hpp"

#include "extraction/writer/zip_handle.hpp"

namespace extraction {

error_cause cause_of_libzip_error(int zip_code, int system_code, const std::string& words) {
    if (zip_code == ZIP_ER_MEMORY)
        return {.code = cause::not_enough_memory};
    zip_error_holder error;
    zip_error_set(&error.error, zip_code, system_code);
    if (zip_error_system_type(&error.error) == ZIP_ET_SYS && system_code != 0)
        return system_failure(system_code);
    return {.code = cause::not_assembled, .detail = words};
}

} // namespace extraction
