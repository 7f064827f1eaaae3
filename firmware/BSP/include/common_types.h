// Basic types of the board-support library: fixed-width integers, an 8-bit truth value and
// the limits of each type. Usable from the firmware (freestanding), from host C++ (tests
// include the board headers for their constants) and from assembly (the constants only).
#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

#ifndef __ASSEMBLER__
// The compiler's own fixed-width types, so that these names are the same types as the
// <stdint.h> ones on the target and on the host.
typedef __UINT8_TYPE__ uint8;
typedef __UINT16_TYPE__ uint16;
typedef __UINT32_TYPE__ uint32;
typedef __UINT64_TYPE__ uint64;
typedef __INT8_TYPE__ int8;
typedef __INT16_TYPE__ int16;
typedef __INT32_TYPE__ int32;
typedef __INT64_TYPE__ int64;

typedef uint8 boolean;  // an 8-bit truth value: TRUE or FALSE
#endif

#define TRUE 1
#define FALSE 0
#define ON 1
#define OFF 0

// A host header may already have given NULL its own (equivalent) definition.
#ifndef NULL
#if defined(__cplusplus)
#define NULL nullptr
#elif !defined(__ASSEMBLER__)
#define NULL ((void*)0)
#endif
#endif

#define MAX_UINT8 0xFFU
#define MIN_UINT8 0U
#define MAX_UINT16 0xFFFFU
#define MIN_UINT16 0U
#define MAX_UINT32 0xFFFFFFFFUL
#define MIN_UINT32 0UL
#define MAX_UINT64 0xFFFFFFFFFFFFFFFFULL
#define MIN_UINT64 0ULL

#define MAX_INT8 0x7F
#define MIN_INT8 (-MAX_INT8 - 1)
#define MAX_INT16 0x7FFF
#define MIN_INT16 (-MAX_INT16 - 1)
#define MAX_INT32 0x7FFFFFFFL
#define MIN_INT32 (-MAX_INT32 - 1L)
#define MAX_INT64 0x7FFFFFFFFFFFFFFFLL
#define MIN_INT64 (-MAX_INT64 - 1LL)

#endif  // COMMON_TYPES_H
