/* glibc's <stdint.h> with the limits and constants of a long long int64_t, as on macOS. */
#include_next <stdint.h>

#undef INT64_C
#undef UINT64_C
#undef INT64_MIN
#undef INT64_MAX
#undef UINT64_MAX
#define INT64_C(c) c##LL
#define UINT64_C(c) c##ULL
#define INT64_MAX 9223372036854775807LL
#define INT64_MIN (-INT64_MAX - 1)
#define UINT64_MAX 18446744073709551615ULL
