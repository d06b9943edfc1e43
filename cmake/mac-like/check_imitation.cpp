// Compiled when the mac-like preset configures: the build stops there unless the imitation took.
#include <cstdint>
#include <fcntl.h>
#include <inttypes.h>
#include <sys/types.h>
#include <type_traits>

static_assert(std::is_same_v<std::int64_t, long long>);
static_assert(std::is_same_v<std::uint64_t, unsigned long long>);
static_assert(std::is_same_v<off_t, long long>);
static_assert(std::is_same_v<mode_t, unsigned short>);
static_assert(std::is_signed_v<char>);
static_assert(sizeof(PRIu64) == sizeof("llu"));
#ifdef __linux__
#error "__linux__ is still defined"
#endif
#ifndef F_FULLFSYNC
#error "no F_FULLFSYNC"
#endif

int main() {}
