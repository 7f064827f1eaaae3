// Network utilities: byte-wise memory copy, fill and compare, a shift-register random
// generator, the Internet checksum, the byte-order macros, and console printers for the
// Ethernet, ARP, IPv4, ICMP and UDP headers of a frame held in memory.
//
// The protocol headers (ethernet.h, arp.h, ip.h, icmp.h, udp.h) build on this one. Host
// code may include them for their record layouts and constants. There the records and
// constants live in namespace `bsp_net`, and the routines, the byte-order macros and the
// printers are not declared at all: the hosted C library has its own memcpy, memset,
// memcmp and random with other signatures, and <arpa/inet.h> its own htons family.
#ifndef NETUTILS_H
#define NETUTILS_H

#include "common_types.h"

// Opens and closes the scope of the protocol records and constants: the global scope in
// the freestanding build, namespace bsp_net in a hosted one (so that they cannot meet
// glibc's struct iphdr, struct udphdr, ... of the same names).
#if __STDC_HOSTED__
#define NET_SCOPE_BEGIN namespace bsp_net {
#define NET_SCOPE_END }
#else
#define NET_SCOPE_BEGIN
#define NET_SCOPE_END
#endif

// A packed record's field offset, checked at compile time (no <stddef.h> in the firmware).
#define NET_OFFSET_OF(type, field) __builtin_offsetof(type, field)

#if !__STDC_HOSTED__

// Byte order. The processor is little-endian and the wire big-endian, so both directions
// swap the bytes.
#define htons(x) ((uint16)((((x) << 8) & 0xff00) | (((x) >> 8) & 0x00ff)))
#define ntohs(x) htons(x)
#define htonl(x)                                                                       \
    ((uint32)((((uint32)(x) << 24) & 0xff000000) | (((uint32)(x) << 8) & 0x00ff0000) | \
              (((uint32)(x) >> 8) & 0x0000ff00) | (((uint32)(x) >> 24) & 0x000000ff)))
#define ntohl(x) htonl(x)

extern "C" {
// The freestanding build's memory routines. The compiler's own calls for zeroing local
// arrays and copying records land here too, so they keep the standard argument order and
// leave the destination in r0 on return as the standard routines do, even though C++
// callers see no result.

// Copies len bytes forwards from src to dst, one byte at a time, lowest address first.
void memcpy(uint8* dst, uint8* src, uint32 len);
// Stores val into the len bytes from dst on.
void memset(uint8* dst, uint8 val, uint32 len);
// 0 if the len bytes are equal (also for len 0), else the first difference
// pdata1[i] - pdata2[i] modulo 256: it tells equal from unequal, not which one is larger.
uint8 memcmp(uint8* pdata1, uint8* pdata2, uint32 len);
}

// A 32-bit maximal-length linear feedback shift register (taps 32, 22, 2, 1) in its
// complemented form: the bit shifted in is the complement of the taps' XOR. A non-zero
// seed restarts the sequence from that state, 0 continues it. Returns the new state.
// 0xFFFFFFFF maps to itself; every other state lies on the one long cycle.
uint32 random(uint32 seed);

// The Internet checksum (one's complement of the one's-complement sum of the big-endian
// 16-bit words, an odd last byte padded with zero), as a number in host order. Over data
// that already holds its correct checksum it returns 0.
uint16 checksum(uint8* pdata, uint16 len);

// Prints a 6-byte hardware address as 00:1a:2b:3c:4d:5e (17 characters).
void uart0_putMac(uint8* addr);
// Prints a host-order IPv4 address (first octet in bits 31-24) as 10.0.0.1.
void uart0_putIp(uint32 addr);

// Each prints the header that starts at frame (any address) on the console.
void uart0_putEthHeader(uint8* frame);
void uart0_putArpHeader(uint8* frame);
void uart0_putIpHeader(uint8* frame);
void uart0_putIcmpHeader(uint8* frame);
void uart0_putUdpHeader(uint8* frame);

// Dumps len bytes in lines of ten: "    00010 - 45:00:...:06:" (offset in five decimal
// digits, every byte as two hexadecimal digits followed by ':').
void uart0_putFrame(uint8* frame, uint16 len);

#endif  // !__STDC_HOSTED__

#endif  // NETUTILS_H
