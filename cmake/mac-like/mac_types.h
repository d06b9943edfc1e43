/* Read before every source file of the mac-like preset: the integer types of macOS on 64-bit
 * Arm where glibc's differ. int64_t and uint64_t are long long there (long here), off_t is
 * long long and mode_t 16 bits wide. Each is set before glibc's headers, whose guards then keep
 * their own typedef out. glibc's functions and struct stat keep its __off_t and __mode_t, the
 * layout the system fills in. */
#ifndef SENTROVA_MAC_TYPES_H
#define SENTROVA_MAC_TYPES_H

#define _BITS_STDINT_INTN_H 1
typedef signed char int8_t;
typedef short int16_t;
typedef int int32_t;
typedef long long int64_t;

#define _BITS_STDINT_UINTN_H 1
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef unsigned long long uint64_t;

#define __off_t_defined 1
typedef long long off_t;

#define __mode_t_defined 1
typedef unsigned short mode_t;

#endif
