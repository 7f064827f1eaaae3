// Ethernet II header and the constants of Ethernet framing.
#ifndef ETHERNET_H
#define ETHERNET_H

#include "netutils.h"

NET_SCOPE_BEGIN

constexpr uint32 ETH_ALEN = 6;          // bytes of a hardware address
constexpr uint32 ETH_HLEN = 14;         // bytes of the header
constexpr uint32 ETH_ZLEN = 60;         // shortest frame without the FCS
constexpr uint32 ETH_DATA_LEN = 1500;   // longest payload
constexpr uint32 ETH_FRAME_LEN = 1514;  // longest frame without the FCS
constexpr uint32 ETH_FCS_LEN = 4;       // bytes of the frame check sequence

// EtherTypes, in host order.
constexpr uint16 ETHERTYPE_PUP = 0x0200;
constexpr uint16 ETHERTYPE_SPRITE = 0x0500;
constexpr uint16 ETHERTYPE_IP = 0x0800;
constexpr uint16 ETHERTYPE_ARP = 0x0806;
constexpr uint16 ETHERTYPE_REVARP = 0x8035;
constexpr uint16 ETHERTYPE_AT = 0x809B;
constexpr uint16 ETHERTYPE_AARP = 0x80F3;
constexpr uint16 ETHERTYPE_VLAN = 0x8100;
constexpr uint16 ETHERTYPE_IPX = 0x8137;
constexpr uint16 ETHERTYPE_IPV6 = 0x86dd;
constexpr uint16 ETHERTYPE_LOOPBACK = 0x9000;

// Byte-packed as on the wire; multi-byte fields in network byte order.
struct __attribute__((packed)) etherhdr {
    uint8 ether_dhost[ETH_ALEN];  // destination hardware address
    uint8 ether_shost[ETH_ALEN];  // source hardware address
    uint16 ether_type;            // EtherType
};

static_assert(sizeof(etherhdr) == ETH_HLEN);
static_assert(alignof(etherhdr) == 1);
static_assert(NET_OFFSET_OF(etherhdr, ether_dhost) == 0);
static_assert(NET_OFFSET_OF(etherhdr, ether_shost) == 6);
static_assert(NET_OFFSET_OF(etherhdr, ether_type) == 12);

NET_SCOPE_END

#endif  // ETHERNET_H
