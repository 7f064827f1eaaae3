// The protocol records of the board-support library seen from host code: they compile
// beside the C library's networking headers (the records and constants live in namespace
// bsp_net there, and the firmware's memory routines and byte-order macros are not declared
// at all), and their layouts agree with the C library's own descriptions of the same
// headers. The C library defines many of the same names as macros (IP_DF, icmp_seq, ...),
// so a file that wants both includes the library's headers first and takes what it needs
// from them before the C library's are included, as this one does.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

// By path: a plain "net/ethernet.h" would name the C library's header.
#include "../../firmware/BSP/include/net/arp.h"
#include "../../firmware/BSP/include/net/ethernet.h"
#include "../../firmware/BSP/include/net/icmp.h"
#include "../../firmware/BSP/include/net/ip.h"
#include "../../firmware/BSP/include/net/udp.h"

namespace ours {
constexpr std::size_t ETHER_SIZE = sizeof(bsp_net::etherhdr);
constexpr std::size_t ETHER_TYPE = offsetof(bsp_net::etherhdr, ether_type);
constexpr std::size_t IP_SIZE = sizeof(bsp_net::iphdr);
constexpr std::size_t IP_OFF = offsetof(bsp_net::iphdr, ip_off);
constexpr std::size_t IP_PROTOCOL = offsetof(bsp_net::iphdr, ip_p);
constexpr std::size_t IP_SRC = offsetof(bsp_net::iphdr, ip_src);
constexpr std::size_t IP_DST = offsetof(bsp_net::iphdr, ip_dst);
constexpr std::size_t UDP_SIZE = sizeof(bsp_net::udphdr);
constexpr std::size_t UDP_LENGTH = offsetof(bsp_net::udphdr, uh_ulen);
constexpr std::size_t ICMP_SEQUENCE = offsetof(bsp_net::icmphdr, icmp_seq);
constexpr std::size_t ARP_SIZE = sizeof(bsp_net::arphdr);
constexpr std::size_t ARP_SENDER_MAC = offsetof(bsp_net::arphdr, arp_sha);
constexpr std::size_t ARP_TARGET_IP = offsetof(bsp_net::arphdr, arp_tpa);
constexpr unsigned ETHERTYPE_ARP_VALUE = bsp_net::ETHERTYPE_ARP;
constexpr unsigned ARPOP_REPLY_VALUE = bsp_net::ARPOP_REPLY;
constexpr unsigned ICMP_ECHO_VALUE = bsp_net::ICMP_ECHO;
constexpr unsigned IP_MF_VALUE = bsp_net::IP_MF;
constexpr unsigned IPPROTO_UDP_VALUE = bsp_net::IPPROTO_UDP;

// Byte 0 of an IPv4 header, 0x45: version 4 in the high nibble, length 5 in the low one.
bsp_net::iphdr firstByte(std::uint8_t byte) {
    bsp_net::iphdr header{};
    std::uint8_t bytes[sizeof header] = {byte};
    __builtin_memcpy(&header, bytes, sizeof header);
    return header;
}
const unsigned VERSION_OF_0x45 = firstByte(0x45).ip_v;
const unsigned LENGTH_OF_0x45 = firstByte(0x45).ip_hl;
}  // namespace ours

// The C library's, with its struct iphdr, htons, memset, random, ...
#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if_arp.h>
#include <netinet/if_ether.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/udp.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(NetLayout, RecordsMatchTheCLibrarysHeaders) {
    EXPECT_EQ(ours::ETHER_SIZE, sizeof(ether_header));
    EXPECT_EQ(ours::ETHER_TYPE, offsetof(ether_header, ether_type));

    EXPECT_EQ(ours::IP_SIZE, sizeof(::iphdr));
    EXPECT_EQ(ours::IP_OFF, offsetof(::iphdr, frag_off));
    EXPECT_EQ(ours::IP_PROTOCOL, offsetof(::iphdr, protocol));
    EXPECT_EQ(ours::IP_SRC, offsetof(::iphdr, saddr));
    EXPECT_EQ(ours::IP_DST, offsetof(::iphdr, daddr));
    EXPECT_EQ(ours::VERSION_OF_0x45, 4u);
    EXPECT_EQ(ours::LENGTH_OF_0x45, 5u);

    EXPECT_EQ(ours::UDP_SIZE, sizeof(::udphdr));
    EXPECT_EQ(ours::UDP_LENGTH, offsetof(::udphdr, uh_ulen));
    EXPECT_EQ(ours::ICMP_SEQUENCE, offsetof(::icmphdr, un.echo.sequence));

    // ARP for IPv4 over Ethernet: the fixed part, then the four addresses.
    EXPECT_EQ(ours::ARP_SENDER_MAC, sizeof(::arphdr));
    EXPECT_EQ(ours::ARP_TARGET_IP, offsetof(ether_arp, arp_tpa));
    EXPECT_EQ(ours::ARP_SIZE, sizeof(ether_arp));
}

TEST(NetLayout, ConstantsMatchTheCLibrarys) {
    EXPECT_EQ(ours::ETHERTYPE_ARP_VALUE, unsigned{ETHERTYPE_ARP});
    EXPECT_EQ(ours::ARPOP_REPLY_VALUE, unsigned{ARPOP_REPLY});
    EXPECT_EQ(ours::ICMP_ECHO_VALUE, unsigned{ICMP_ECHO});
    EXPECT_EQ(ours::IP_MF_VALUE, unsigned{IP_MF});
    EXPECT_EQ(ours::IPPROTO_UDP_VALUE, unsigned{IPPROTO_UDP});
}

}  // namespace
