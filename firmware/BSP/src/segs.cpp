// Seven-segment display on the board's latch.
#include "segs.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

// Latch value of each hexadecimal digit. Bits, active low: 7 a (top), 6 b (upper right),
// 5 c (lower right), 4 decimal point (never lit), 3 d (bottom), 2 e (lower left),
// 1 g (middle), 0 f (upper left).
constexpr uint8 hex2segs[16] = {
    0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F,  // 0 1 2 3 4 5 6 7
    0x10, 0x14, 0x18, 0xD0, 0x72, 0x91, 0x70, 0x78,  // 8 9 A b C d E F
};

// The digit shown, or SEGS_OFF while the display is dark.
constinit uint8 state = SEGS_OFF;

}  // namespace

void segs_init(void) {
    power_on(GPIO);
    PCONB = PCONB | 0x40;  // PB6: chip select of the latch's bank
    segs_off();
}

void segs_off(void) {
    state = SEGS_OFF;
    SEGS = state;
}

void segs_putchar(uint8 n) {
    state = n & 0x0F;
    SEGS = hex2segs[state];
}

uint8 segs_status(void) {
    return state;
}
