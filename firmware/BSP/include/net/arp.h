// ARP header (for IPv4 over Ethernet) and the ARP hardware types and operations.
#ifndef ARP_H
#define ARP_H

#include "netutils.h"

NET_SCOPE_BEGIN

// Hardware types.
constexpr uint16 ARPHRD_NETROM = 0;
constexpr uint16 ARPHRD_ETHER = 1;
constexpr uint16 ARPHRD_EETHER = 2;
constexpr uint16 ARPHRD_AX25 = 3;
constexpr uint16 ARPHRD_PRONET = 4;
constexpr uint16 ARPHRD_CHAOS = 5;
constexpr uint16 ARPHRD_IEEE802 = 6;
constexpr uint16 ARPHRD_ARCNET = 7;
constexpr uint16 ARPHRD_APPLETLK = 8;
constexpr uint16 ARPHRD_DLCI = 15;
constexpr uint16 ARPHRD_ATM = 19;
constexpr uint16 ARPHRD_METRICOM = 23;
constexpr uint16 ARPHRD_IEEE1394 = 24;
constexpr uint16 ARPHRD_EUI64 = 27;
constexpr uint16 ARPHRD_INFINIBAND = 32;

// Operations.
constexpr uint16 ARPOP_REQUEST = 1;
constexpr uint16 ARPOP_REPLY = 2;
constexpr uint16 ARPOP_RREQUEST = 3;
constexpr uint16 ARPOP_RREPLY = 4;
constexpr uint16 ARPOP_InREQUEST = 8;
constexpr uint16 ARPOP_InREPLY = 9;
constexpr uint16 ARPOP_NAK = 10;

// Byte-packed as on the wire; multi-byte fields in network byte order. The sender's IP
// address lies at offset 14, not aligned to 4: packing makes every access byte-wise.
struct __attribute__((packed)) arphdr {
    uint16 arp_hrd;    // hardware type
    uint16 arp_pro;    // protocol type
    uint8 arp_hln;     // hardware address length
    uint8 arp_pln;     // protocol address length
    uint16 arp_op;     // operation
    uint8 arp_sha[6];  // sender hardware address
    uint32 arp_spa;    // sender IP address
    uint8 arp_tha[6];  // target hardware address
    uint32 arp_tpa;    // target IP address
};

static_assert(sizeof(arphdr) == 28);
static_assert(alignof(arphdr) == 1);
static_assert(NET_OFFSET_OF(arphdr, arp_hrd) == 0);
static_assert(NET_OFFSET_OF(arphdr, arp_pro) == 2);
static_assert(NET_OFFSET_OF(arphdr, arp_hln) == 4);
static_assert(NET_OFFSET_OF(arphdr, arp_pln) == 5);
static_assert(NET_OFFSET_OF(arphdr, arp_op) == 6);
static_assert(NET_OFFSET_OF(arphdr, arp_sha) == 8);
static_assert(NET_OFFSET_OF(arphdr, arp_spa) == 14);
static_assert(NET_OFFSET_OF(arphdr, arp_tha) == 18);
static_assert(NET_OFFSET_OF(arphdr, arp_tpa) == 24);

NET_SCOPE_END

#endif  // ARP_H
