// Test image of the debugging tools: a Thumb-state function to break in and step through
// (thumb_accumulate, called from ARM state through the linker's interworking veneer), a
// global the main loop writes (loop_count), and a deliberate data abort once the loop has
// run LOOPS_BEFORE_FAULT times (read_nowhere). No handler of its own is installed, so the
// abort reaches the boot firmware's default handler.
#include "common_types.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 LOOPS_BEFORE_FAULT = 2000;
// Bank 5 of the memory map: nothing answers there.
constexpr uint32 NOWHERE = 0x0A000000;

}  // namespace

constinit volatile uint32 loop_count = 0;
constinit volatile uint32 last_total = 0;

// 3 + 6 + ... + 3n, one addition per pass.
__attribute__((target("thumb"), noipa)) uint32 thumb_accumulate(uint32 n) {
    uint32 total = 0;
    for (uint32 i = 1; i <= n; ++i) {
        total += 3 * i;
    }
    return total;
}

__attribute__((noipa)) uint32 read_nowhere() {
    return *(volatile uint32*)NOWHERE;
}

extern "C" void main(void) {
    WTCON = 0;  // the boot firmware leaves the watchdog running
    for (;;) {
        last_total = thumb_accumulate(10 + (loop_count & 3));
        loop_count = loop_count + 1;
        if (loop_count == LOOPS_BEFORE_FAULT) {
            last_total = read_nowhere();
        }
    }
}
