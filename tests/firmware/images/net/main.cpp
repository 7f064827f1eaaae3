// Test image for the network utilities. main only idles: the tests call sys_init, the
// memory routines, the generator, the checksum and the printers by name. It also carries
// a function whose zeroed local array the compiler clears with a generated memset call,
// to show that such calls land in the library's memset.
#include "netutils.h"
#include "system.h"
#include "uart.h"

void idle_here();

extern "C" void main() {
    idle_here();
}

__attribute__((naked, noreturn)) void idle_here() {
    asm volatile("1: b 1b");
}

// Sum of marks[0..239] after marking `marked` of them: 240 zeroed bytes, which the
// compiler clears with a call to memset, and then `marked` ones.
__attribute__((noinline)) uint32 zeroed_local_sum(uint32 marked) {
    uint8 marks[240] = {0};
    for (uint32 i = 0; i < marked && i < sizeof(marks); ++i) {
        marks[i] = 1;
    }
    // The array escapes, so its clearing cannot be folded away.
    asm volatile("" : : "r"(marks) : "memory");
    uint32 sum = 0;
    for (uint32 i = 0; i < sizeof(marks); ++i) {
        sum += marks[i];
    }
    return sum;
}

// Keeps every routine under test in the image, whatever the linker would drop.
#define KEEP_ROUTINE(name) __attribute__((used)) constexpr auto* keep_##name = &name
KEEP_ROUTINE(sys_init);
KEEP_ROUTINE(uart0_init);
KEEP_ROUTINE(memcpy);
KEEP_ROUTINE(memset);
KEEP_ROUTINE(memcmp);
KEEP_ROUTINE(random);
KEEP_ROUTINE(checksum);
KEEP_ROUTINE(uart0_putMac);
KEEP_ROUTINE(uart0_putIp);
KEEP_ROUTINE(uart0_putEthHeader);
KEEP_ROUTINE(uart0_putArpHeader);
KEEP_ROUTINE(uart0_putIpHeader);
KEEP_ROUTINE(uart0_putIcmpHeader);
KEEP_ROUTINE(uart0_putUdpHeader);
KEEP_ROUTINE(uart0_putFrame);
KEEP_ROUTINE(zeroed_local_sum);
