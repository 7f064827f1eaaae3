// Network utilities: memory routines, random generator, Internet checksum and the console
// printers of protocol headers and frames.
#include "netutils.h"

#include "arp.h"
#include "ethernet.h"
#include "icmp.h"
#include "ip.h"
#include "uart.h"
#include "udp.h"

// The byte loops of memcpy and memset must stay loops: GCC would otherwise recognise them
// as the very idiom they implement and compile them into a call to themselves.
#define NET_PLAIN_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))

// Compiler-generated calls (zeroing a local array, copying a record) treat memcpy and
// memset as the standard routines, which return their destination, and may use r0 after
// the call instead of keeping the pointer themselves. The destination is therefore put
// back into r0 at the very end, after which nothing but the return follows.
#define NET_RETURN_IN_R0(pointer)                              \
    do {                                                       \
        register uint8* result_register asm("r0") = (pointer); \
        asm volatile("" : : "r"(result_register));             \
    } while (0)

extern "C" {

NET_PLAIN_LOOPS void memcpy(uint8* dst, uint8* src, uint32 len) {
    uint8* const start = dst;
    while (len != 0) {
        *dst++ = *src++;
        --len;
    }
    NET_RETURN_IN_R0(start);
}

NET_PLAIN_LOOPS void memset(uint8* dst, uint8 val, uint32 len) {
    uint8* const start = dst;
    while (len != 0) {
        *dst++ = val;
        --len;
    }
    NET_RETURN_IN_R0(start);
}

NET_PLAIN_LOOPS uint8 memcmp(uint8* pdata1, uint8* pdata2, uint32 len) {
    uint8 cmp = 0;
    while (len != 0 && cmp == 0) {
        cmp = (uint8)(*pdata1++ - *pdata2++);
        --len;
    }
    return cmp;
}

}  // extern "C"

namespace {
// The generator's state, kept between calls. Zero when the image is loaded (.bss).
constinit uint32 num = 0;
}  // namespace

uint32 random(uint32 seed) {
    if (seed != 0) {
        num = seed;
    }
    const uint32 feedback = ((num >> 31) ^ (num >> 21) ^ (num >> 1) ^ num) & 1;
    num = (num << 1) | (feedback ^ 1);
    return num;
}

uint16 checksum(uint8* pdata, uint16 len) {
    // At most 32767 words of at most 0xFFFF each: the sum cannot overflow 32 bits.
    uint32 acc = 0;
    const uint32 words = len / 2;
    for (uint32 i = 0; i < words; ++i) {
        acc += ((uint32)pdata[2 * i] << 8) | pdata[2 * i + 1];
    }
    if ((len & 1) != 0) {
        acc += (uint32)pdata[len - 1] << 8;
    }
    while ((acc >> 16) != 0) {
        acc = (acc & 0xFFFF) + (acc >> 16);
    }
    return (uint16)~acc;
}

namespace {

// One byte as exactly two hexadecimal digits.
void putByte(uint8 byte) {
    uart0_puthex((uint32)(byte >> 4));
    uart0_puthex((uint32)(byte & 0xF));
}

// Bytes per line of uart0_putFrame.
constexpr uint16 BYTESxROW = 10;

// One line of uart0_putFrame: offset padded to five digits, then count bytes.
void putFrameRow(const uint8* bytes, uint16 offset, uint16 count) {
    uart0_puts("    ");
    if (offset <= 9999) uart0_putchar('0');
    if (offset <= 999) uart0_putchar('0');
    if (offset <= 99) uart0_putchar('0');
    if (offset <= 9) uart0_putchar('0');
    uart0_putint((int32)offset);
    uart0_puts(" - ");
    for (uint16 i = 0; i < count; ++i) {
        putByte(bytes[i]);
        uart0_putchar(':');
    }
    uart0_putchar('\n');
}

}  // namespace

void uart0_putMac(uint8* addr) {
    for (uint32 i = 0; i < ETH_ALEN; ++i) {
        putByte(addr[i]);
        if (i + 1 < ETH_ALEN) {
            uart0_putchar(':');
        }
    }
}

void uart0_putIp(uint32 addr) {
    uart0_putint((int32)((addr >> 24) & 0xFF));
    uart0_putchar('.');
    uart0_putint((int32)((addr >> 16) & 0xFF));
    uart0_putchar('.');
    uart0_putint((int32)((addr >> 8) & 0xFF));
    uart0_putchar('.');
    uart0_putint((int32)(addr & 0xFF));
}

// The printers view the frame through the packed records, so every multi-byte field is
// read byte by byte and the header may start at any address.

void uart0_putEthHeader(uint8* frame) {
    etherhdr* const hdr = (etherhdr*)frame;
    uart0_puts("Cabecera Ethernet:\n");
    uart0_puts("Tipo: ");
    uart0_puthex(ntohs(hdr->ether_type));
    uart0_puts(" SRC: ");
    uart0_putMac(hdr->ether_shost);
    uart0_puts(" -> DST: ");
    uart0_putMac(hdr->ether_dhost);
    uart0_putchar('\n');
}

void uart0_putArpHeader(uint8* frame) {
    arphdr* const hdr = (arphdr*)frame;
    const uint16 op = ntohs(hdr->arp_op);
    uart0_puts("Cabecera ARP:\n");
    uart0_puts("Operacion:   ");
    if (op == ARPOP_REQUEST) {
        uart0_puts("REQUEST");
    } else if (op == ARPOP_REPLY) {
        uart0_puts("REPLY");
    } else {
        uart0_puts("UNKNOWN");
    }
    uart0_putchar('\n');
    uart0_puts("MAC origen:  ");
    uart0_putMac(hdr->arp_sha);
    uart0_putchar('\n');
    uart0_puts("IP origen:   ");
    uart0_putIp(ntohl(hdr->arp_spa));
    uart0_putchar('\n');
    uart0_puts("MAC destino: ");
    uart0_putMac(hdr->arp_tha);
    uart0_putchar('\n');
    uart0_puts("IP destino:  ");
    uart0_putIp(ntohl(hdr->arp_tpa));
    uart0_putchar('\n');
}

void uart0_putIpHeader(uint8* frame) {
    iphdr* const hdr = (iphdr*)frame;
    const uint16 off = ntohs(hdr->ip_off);
    uart0_puts("Cabecera IP:\n");
    uart0_puts("Version:    ");
    uart0_putint((int32)hdr->ip_v);
    uart0_putchar('\n');
    uart0_puts("Protocolo:  ");
    switch (hdr->ip_p) {
        case IPPROTO_ICMP:
            uart0_puts("ICMP");
            break;
        case IPPROTO_TCP:
            uart0_puts("TCP");
            break;
        case IPPROTO_UDP:
            uart0_puts("UDP");
            break;
        default:
            uart0_puts("UNKNOWN");
            break;
    }
    uart0_putchar('\n');
    uart0_puts("IP origen:  ");
    uart0_putIp(ntohl(hdr->ip_src));
    uart0_putchar('\n');
    uart0_puts("IP destino: ");
    uart0_putIp(ntohl(hdr->ip_dst));
    uart0_putchar('\n');
    uart0_puts("Tamanno:    ");
    uart0_putint((int32)ntohs(hdr->ip_len));
    uart0_putchar('\n');
    // The raw field, in units of 8 bytes.
    uart0_puts("Offset:     ");
    uart0_putint((int32)(off & IP_OFFMASK));
    uart0_putchar('\n');
    uart0_puts("Flags:      ");
    if ((off & IP_DF) != 0) {
        uart0_puts("DF ");
    }
    if ((off & IP_MF) != 0) {
        uart0_puts("MF ");
    }
    uart0_putchar('\n');
}

void uart0_putIcmpHeader(uint8* frame) {
    icmphdr* const hdr = (icmphdr*)frame;
    uart0_puts("Cabecera ICMP:\n");
    uart0_puts("Tipo:    ");
    if (hdr->icmp_type == ICMP_ECHO) {
        uart0_puts("ECHO REQUEST");
    } else if (hdr->icmp_type == ICMP_ECHOREPLY) {
        uart0_puts("ECHO REPLY");
    } else {
        uart0_puts("UNKNOWN");
    }
    uart0_putchar('\n');
    uart0_puts("Codigo : 0x");
    uart0_puthex(hdr->icmp_code);
    uart0_putchar('\n');
}

void uart0_putUdpHeader(uint8* frame) {
    udphdr* const hdr = (udphdr*)frame;
    uart0_puts("Cabecera UDP\n");
    uart0_puts("Puerto origen:  ");
    uart0_putint((int32)ntohs(hdr->uh_sport));
    uart0_putchar('\n');
    uart0_puts("Puerto destino: ");
    uart0_putint((int32)ntohs(hdr->uh_dport));
    uart0_putchar('\n');
    uart0_puts("Tamanno:        ");
    uart0_putint((int32)ntohs(hdr->uh_ulen));
    uart0_putchar('\n');
}

void uart0_putFrame(uint8* frame, uint16 len) {
    const uint16 rows = len / BYTESxROW;
    for (uint16 row = 0; row < rows; ++row) {
        const uint16 offset = (uint16)(row * BYTESxROW);
        putFrameRow(frame + offset, offset, BYTESxROW);
    }
    const uint16 rest = len % BYTESxROW;
    if (rest != 0) {
        const uint16 offset = (uint16)(rows * BYTESxROW);
        putFrameRow(frame + offset, offset, rest);
    }
}
