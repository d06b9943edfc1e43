/* glibc's <inttypes.h> with the printf and scanf lengths of a long long int64_t, as on macOS. */
#include_next <inttypes.h>

#undef __PRI64_PREFIX
#define __PRI64_PREFIX "ll"
