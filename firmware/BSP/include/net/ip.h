// IPv4 header (without options) and the IPv4 constants.
#ifndef IP_H
#define IP_H

#include "netutils.h"

NET_SCOPE_BEGIN

constexpr uint32 ANYIP = 0xffffffff;  // the broadcast / any address
constexpr uint8 IPVERSION = 4;
constexpr uint32 IP_MAXPACKET = 65535;  // longest datagram

// Protocol numbers (ip_p).
constexpr uint8 IPPROTO_IP = 0;
constexpr uint8 IPPROTO_ICMP = 1;
constexpr uint8 IPPROTO_TCP = 6;
constexpr uint8 IPPROTO_UDP = 17;
constexpr uint8 IPPROTO_RAW = 255;

// Flags and fragment offset (ip_off, host order).
constexpr uint16 IP_DF = 1 << 14;      // don't fragment
constexpr uint16 IP_MF = 1 << 13;      // more fragments
constexpr uint16 IP_OFFMASK = 0x1fff;  // fragment offset, in units of 8 bytes

// The host-order address a.b.c.d.
constexpr uint32 IP_DIR(uint32 a, uint32 b, uint32 c, uint32 d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Byte-packed as on the wire; multi-byte fields in network byte order. The processor is
// little-endian and allocates bit-fields from the low bits up, so the header length
// (declared first) is the low nibble of byte 0 and the version the high nibble.
struct __attribute__((packed)) iphdr {
    uint8 ip_hl : 4;  // header length in 32-bit words
    uint8 ip_v : 4;   // version
    uint8 ip_tos;     // type of service
    uint16 ip_len;    // total length
    uint16 ip_id;     // identification
    uint16 ip_off;    // flags and fragment offset
    uint8 ip_ttl;     // time to live
    uint8 ip_p;       // protocol
    uint16 ip_sum;    // header checksum
    uint32 ip_src;    // source address
    uint32 ip_dst;    // destination address
};

static_assert(sizeof(iphdr) == 20);
static_assert(alignof(iphdr) == 1);
static_assert(NET_OFFSET_OF(iphdr, ip_tos) == 1);
static_assert(NET_OFFSET_OF(iphdr, ip_len) == 2);
static_assert(NET_OFFSET_OF(iphdr, ip_id) == 4);
static_assert(NET_OFFSET_OF(iphdr, ip_off) == 6);
static_assert(NET_OFFSET_OF(iphdr, ip_ttl) == 8);
static_assert(NET_OFFSET_OF(iphdr, ip_p) == 9);
static_assert(NET_OFFSET_OF(iphdr, ip_sum) == 10);
static_assert(NET_OFFSET_OF(iphdr, ip_src) == 12);
static_assert(NET_OFFSET_OF(iphdr, ip_dst) == 16);

// GCC evaluates a bit_cast into bit-fields at compile time; clang 14 cannot yet (the host
// tests of the layout check the same bytes at run time).
#if !defined(__clang__)
namespace ip_layout_check {
struct first_bytes {
    uint8 bytes[sizeof(iphdr)];
};
// Byte 0 = 0x45: version 4 in the high nibble, header length 5 in the low one.
constexpr iphdr sample = __builtin_bit_cast(iphdr, (first_bytes{{0x45}}));
static_assert(sample.ip_v == 4 && sample.ip_hl == 5);
}  // namespace ip_layout_check
#endif

NET_SCOPE_END

#endif  // IP_H
