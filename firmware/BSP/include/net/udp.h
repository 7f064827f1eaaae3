// UDP header.
#ifndef UDP_H
#define UDP_H

#include "netutils.h"

NET_SCOPE_BEGIN

constexpr uint16 ANYPORT = 0xffff;

// Byte-packed as on the wire; multi-byte fields in network byte order.
struct __attribute__((packed)) udphdr {
    uint16 uh_sport;  // source port
    uint16 uh_dport;  // destination port
    uint16 uh_ulen;   // length of header and data
    uint16 uh_sum;    // checksum
};

static_assert(sizeof(udphdr) == 8);
static_assert(alignof(udphdr) == 1);
static_assert(NET_OFFSET_OF(udphdr, uh_sport) == 0);
static_assert(NET_OFFSET_OF(udphdr, uh_dport) == 2);
static_assert(NET_OFFSET_OF(udphdr, uh_ulen) == 4);
static_assert(NET_OFFSET_OF(udphdr, uh_sum) == 6);

NET_SCOPE_END

#endif  // UDP_H
