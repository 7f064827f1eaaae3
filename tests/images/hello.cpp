// Test image for the board and the runner: prints on the console, shows the key held on the
// seven-segment display, lights the LEDs while the push-buttons are down, echoes what the
// console receives and shows sixteen grey bands on the panel. Runs at 8 MHz (no PLL set-up).
#include <stdint.h>

namespace {

inline volatile uint32_t& reg(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(address);
}
inline volatile uint8_t& byte(uint32_t address) {
    return *reinterpret_cast<volatile uint8_t*>(address);
}

constexpr uint32_t WTCON = 0x01D30000;
constexpr uint32_t ULCON0 = 0x01D00000, UCON0 = 0x01D00004, UFCON0 = 0x01D00008,
                   UMCON0 = 0x01D0000C;
constexpr uint32_t UTRSTAT0 = 0x01D00010, UTXH0 = 0x01D00020, URXH0 = 0x01D00024,
                   UBRDIV0 = 0x01D00028;
constexpr uint32_t PCONB = 0x01D20008, PDATB = 0x01D2000C, PCONE = 0x01D20028;
constexpr uint32_t PCOND = 0x01D2001C, PCONG = 0x01D20040, PDATG = 0x01D20044, PUPG = 0x01D20048;
constexpr uint32_t LCDCON1 = 0x01F00000, LCDCON2 = 0x01F00004, LCDSADDR1 = 0x01F00008;
constexpr uint32_t LCDSADDR2 = 0x01F0000C, LCDSADDR3 = 0x01F00010, LCDCON3 = 0x01F00040;
constexpr uint32_t SEGS = 0x02140000, KEYPAD = 0x06000000;

// Indexed by the key number 0 to 15 that scan() returns; main() must rule out 0xFF before using it
// as an index.
constexpr uint8_t kDigits[16] = {0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F,
                                 0x10, 0x14, 0x18, 0xD0, 0x72, 0x91, 0x70, 0x78};
// Offsets that each leave just one of bits 1 to 4 low, so the address of a read selects the keypad
// row.
constexpr uint32_t kRows[4] = {0x1C, 0x1A, 0x16, 0x0E};

// Two pixels per byte, 160 bytes per row, 38400 in all. The LCD registers take the address shifted
// right by one, so the buffer must start at an even address.
uint8_t frame_buffer[320 * 240 / 2] __attribute__((aligned(4)));

void putc(char c) {
    while ((reg(UTRSTAT0) & 0x2) == 0) {
    }
    byte(UTXH0) = static_cast<uint8_t>(c);
}

void puts(const char* text) {
    while (*text != 0) putc(*text++);
}

void puthex(uint32_t value) {
    const char* digits = "0123456789abcdef";
    putc(digits[value & 0xF]);
}

// Returns row * 4 + column for the first key found, lowest row first, or 0xFF when none is down. A
// pressed key pulls its column bit low, with column 0 at bit 3: row 1 reading 0xB (1011) gives
// column 1, hence key 5. With several keys down, only the first is reported.
uint8_t scan() {
    for (uint32_t row = 0; row < 4; ++row) {
        const uint8_t columns = byte(KEYPAD + kRows[row]) & 0xF;
        if (columns == 0xF) continue;
        for (uint32_t column = 0; column < 4; ++column) {
            if ((columns & (0x8u >> column)) == 0) return static_cast<uint8_t>(row * 4 + column);
        }
    }
    return 0xFF;
}

}  // namespace

extern "C" [[noreturn]] void main() {
    reg(WTCON) = 0;
    reg(PCONE) = 0x28;
    reg(ULCON0) = 0x3;
    reg(UFCON0) = 0;
    reg(UMCON0) = 0;
    reg(UCON0) = 0x5;
    reg(UBRDIV0) = 3;
    // The latch is loaded before PCONB makes the pins outputs, so PB9 and PB10 come up high and
    // the LEDs do not flash.
    reg(PDATB) = 0x7FF;
    reg(PCONB) = 0x14F;  // PB6/PB8 chip selects, PB9/PB10 outputs (LEDs dark)
    reg(PUPG) = 0;
    reg(PCONG) = 0;  // port G inputs: key-down line and buttons read directly
    byte(SEGS) = 0xFF;
    puts("hello from the test image\n");

    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 160; ++x) {
            // Each byte holds pixels x * 2 (high nibble) and x * 2 + 1 (low nibble), in bands 20
            // pixels wide. x = 9 gives 0x00, x = 10 gives 0x11 and x = 159 gives 0xFF.
            const uint8_t grey = static_cast<uint8_t>((x * 2) / 20);
            frame_buffer[y * 160 + x] = static_cast<uint8_t>((grey << 4) | ((x * 2 + 1) / 20));
        }
    }
    const uint32_t base = reinterpret_cast<uint32_t>(frame_buffer);
    reg(PCOND) = 0xAAAA;
    reg(LCDCON2) = 0x13CEF;
    reg(LCDCON3) = 0;
    reg(LCDSADDR1) = 0x10000000 | (base >> 1);
    reg(LCDSADDR2) = 0x20000000 | (((base + sizeof frame_buffer) & 0x3FFFFF) >> 1);
    reg(LCDSADDR3) = 0x50;
    reg(LCDCON1) = 0x1C020;
    // Video is enabled last, once the buffer is filled and the addresses are set.
    reg(LCDCON1) = reg(LCDCON1) | 1;
    puts("display on\n");

    // These starting values mean nothing is pressed, matching the blank display and dark LEDs, so
    // the first pass prints nothing unless something is held.
    uint8_t lastKey = 0xFF;
    uint32_t lastButtons = 0xC0;
    uint32_t ticks = 0;
    for (uint32_t loops = 0;; ++loops) {
        const uint8_t key = (reg(PDATG) & 0x2) == 0 ? scan() : 0xFF;
        if (key != lastKey) {
            lastKey = key;
            if (key != 0xFF) {
                byte(SEGS) = kDigits[key];
                puts("key ");
                puthex(key);
                putc('\n');
            } else {
                byte(SEGS) = 0xFF;
            }
        }
        const uint32_t buttons = reg(PDATG) & 0xC0;
        if (buttons != lastButtons) {
            lastButtons = buttons;
            // Buttons and LEDs are both active low, so each button bit moves up three places. With
            // only the left one down, buttons is 0x80 and the value is 0x5FF: bit 9 low, its LED
            // lit.
            reg(PDATB) =
                0x1FF | ((buttons & 0x40) ? 0x200u : 0u) | ((buttons & 0x80) ? 0x400u : 0u);
            if ((buttons & 0x40) == 0) puts("left down\n");
            if ((buttons & 0x80) == 0) puts("right down\n");
        }
        if ((reg(UTRSTAT0) & 0x1) != 0) {
            const char c = static_cast<char>(byte(URXH0));
            puts("rx ");
            putc(c);
            putc('\n');
        }
        if (loops % 2000 == 1999) {
            puts("tick ");
            puthex(ticks++ & 0xF);
            putc('\n');
        }
    }
}
