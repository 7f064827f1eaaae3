// ICMP header and the ICMP message types.
#ifndef ICMP_H
#define ICMP_H

#include "netutils.h"

NET_SCOPE_BEGIN

constexpr uint8 ICMP_ECHOREPLY = 0;
constexpr uint8 ICMP_DEST_UNREACH = 3;
constexpr uint8 ICMP_SOURCE_QUENCH = 4;
constexpr uint8 ICMP_REDIRECT = 5;
constexpr uint8 ICMP_ECHO = 8;
constexpr uint8 ICMP_TIME_EXCEEDED = 11;
constexpr uint8 ICMP_PARAMETERPROB = 12;
constexpr uint8 ICMP_TIMESTAMP = 13;
constexpr uint8 ICMP_TIMESTAMPREPLY = 14;
constexpr uint8 ICMP_INFO_REQUEST = 15;
constexpr uint8 ICMP_INFO_REPLY = 16;
constexpr uint8 ICMP_ADDRESS = 17;
constexpr uint8 ICMP_ADDRESSREPLY = 18;

// Byte-packed as on the wire; multi-byte fields in network byte order.
struct __attribute__((packed)) icmphdr {
    uint8 icmp_type;    // message type
    uint8 icmp_code;    // code
    uint16 icmp_cksum;  // checksum
    uint16 icmp_id;     // identifier
    uint16 icmp_seq;    // sequence number
};

static_assert(sizeof(icmphdr) == 8);
static_assert(alignof(icmphdr) == 1);
static_assert(NET_OFFSET_OF(icmphdr, icmp_type) == 0);
static_assert(NET_OFFSET_OF(icmphdr, icmp_code) == 1);
static_assert(NET_OFFSET_OF(icmphdr, icmp_cksum) == 2);
static_assert(NET_OFFSET_OF(icmphdr, icmp_id) == 4);
static_assert(NET_OFFSET_OF(icmphdr, icmp_seq) == 6);

NET_SCOPE_END

#endif  // ICMP_H
