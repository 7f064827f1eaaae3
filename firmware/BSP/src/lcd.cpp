// LCD driver: controller set-up, the frame buffer, pixels, lines, frames, text and the
// full-screen wallpaper. See lcd.h for the buffer layout and the clipping rules.
#include "lcd.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

// The frame buffer lives in a section of its own, placed by the linker script between the
// initialised and the zero-initialised data and loaded with the image (38400 zero bytes):
// the controller addresses it within one 4 MB bank. No initialiser, so it stays zero-filled.
uint8 lcd_buffer[LCD_BUFFER_SIZE] __attribute__((section(".lcdbuffer"), aligned(4)));

namespace {

constexpr uint32 kBytesPerRow = LCD_WIDTH / 2;

// ON while the display is enabled; mirrors ENVID (LCDCON1 bit 0).
uint8 state;

// The pixel store: read-modify-write of the pixel's nibble. Unchecked: every caller keeps
// (x, y) on the screen and c within 0..15.
inline void LCD_PUTPIXEL(uint32 x, uint32 y, uint8 c) {
    uint8* byte = &lcd_buffer[x / 2 + y * kBytesPerRow];
    if (x & 1) {
        *byte = static_cast<uint8>((*byte & 0xF0) | c);
    } else {
        *byte = static_cast<uint8>((*byte & 0x0F) | (c << 4));
    }
}

// Pixels x0..x1 of row y, clipped to the screen.
void put_row(int32 x0, int32 x1, int32 y, uint8 c) {
    if (y < 0 || y >= LCD_HEIGHT) return;
    if (x0 < 0) x0 = 0;
    if (x1 > LCD_WIDTH - 1) x1 = LCD_WIDTH - 1;
    for (int32 x = x0; x <= x1; x++) LCD_PUTPIXEL(x, y, c);
}

// Rows y0..y1 of column x, clipped to the screen.
void put_column(int32 y0, int32 y1, int32 x, uint8 c) {
    if (x < 0 || x >= LCD_WIDTH) return;
    if (y0 < 0) y0 = 0;
    if (y1 > LCD_HEIGHT - 1) y1 = LCD_HEIGHT - 1;
    for (int32 y = y0; y <= y1; y++) LCD_PUTPIXEL(x, y, c);
}

// One character cell at the given magnification (1: 8x16, 2: 16x32), opaque, clipped.
// Positions are kept at full width, so a cell past the right or bottom edge is cut off
// rather than wrapped round.
void put_glyph(uint32 x, uint32 y, uint8 color, char ch, uint32 scale) {
    const uint8* glyph = &font[16 * static_cast<uint8>(ch)];
    color &= 0xF;
    for (uint32 line = 0; line < 16 * scale; line++) {
        uint32 py = y + line;
        if (py >= LCD_HEIGHT) break;
        uint8 bits = glyph[line / scale];
        for (uint32 row = 0; row < 8 * scale; row++) {
            uint32 px = x + row;
            if (px >= LCD_WIDTH) break;
            LCD_PUTPIXEL(px, py, (bits >> (7 - row / scale)) & 1 ? color : WHITE);
        }
    }
}

void put_string(uint32 x, uint32 y, uint8 color, const char* s, uint32 scale) {
    for (; *s != '\0' && x < LCD_WIDTH; s++, x += 8 * scale) put_glyph(x, y, color, *s, scale);
}

// Signed decimal into the end of a 12-character buffer; returns the first character. The
// digits of a negative number come from remainders of -9..0, so -2147483648 needs no
// negation.
char* format_decimal(char (&buffer)[12], int32 i) {
    char* p = &buffer[11];
    *p = '\0';
    if (i >= 0) {
        do {
            *--p = static_cast<char>('0' + i % 10);
            i /= 10;
        } while (i != 0);
    } else {
        do {
            *--p = static_cast<char>('0' - i % 10);
            i /= 10;
        } while (i != 0);
        *--p = '-';
    }
    return p;
}

// Lower-case hexadecimal into the end of a 9-character buffer; returns the first character.
char* format_hex(char (&buffer)[9], uint32 i) {
    char* p = &buffer[8];
    *p = '\0';
    do {
        uint32 d = i & 0xF;
        *--p = static_cast<char>(d <= 9 ? '0' + d : 'a' + (d - 10));
        i >>= 4;
    } while (i != 0);
    return p;
}

// Each number operation owns its buffer.
char putint_buffer[12];
char putint_x2_buffer[12];
char puthex_buffer[9];
char puthex_x2_buffer[9];

}  // namespace

// --- Controller ----------------------------------------------------------------------------

void lcd_init(void) {
    power_on(LCD);
    PCOND = 0xAAAA;  // port D: the controller's data and timing outputs
    PUPD = 0xFF;     // pull-ups of port D off
    // Grey-level dithering: mode and the patterns of each duty ratio.
    DITHMODE = 0x12210;
    DP1_2 = 0xA5A5;
    DP4_7 = 0xBA5DA65;
    DP3_5 = 0xA5A5F;
    DP2_3 = 0xD6B;
    DP5_7 = 0xEB7B5ED;
    DP3_4 = 0x7DBE;
    DP4_5 = 0x7EBDF;
    DP6_7 = 0x7FDFBFE;
    // The colour look-up tables serve only the colour mode.
    REDLUT = 0;
    GREENLUT = 0;
    BLUELUT = 0;
    // LINEVAL 239 (240 lines), HOZVAL 79 (320 pixels over a 4-bit bus, minus 1), LINEBLANK 0.
    LCDCON2 = 0x13CEF;
    LCDCON3 = 0;  // self-refresh off
    // The controller addresses the buffer in half-words: MODESEL 2 (16 grey levels), then
    // bits 27..22 of the address (the bank) and bits 21..1 (the start within the bank).
    const uint32 start = reinterpret_cast<uint32>(lcd_buffer);
    LCDSADDR1 = 0x10000000 | (start >> 1);
    // Byte swap on; the end address within the bank: bits 21..1 of the first address after
    // the buffer.
    LCDSADDR2 = 0x20000000 | (((start + LCD_BUFFER_SIZE) & 0x3FFFFF) >> 1);
    // One row is 80 half-words (160 bytes); rows follow each other without a gap.
    LCDSADDR3 = 0x50;
    // CLKVAL 28 (VCLK = MCLK / 56, 4 pixels per VCLK), 4-bit single scan, display off.
    LCDCON1 = 0x1C020;
    lcd_off();
}

void lcd_on(void) {
    LCDCON1 = LCDCON1 | 1;
    state = ON;
}

void lcd_off(void) {
    LCDCON1 = LCDCON1 & ~1U;
    state = OFF;
}

uint8 lcd_status(void) {
    return state;
}

void lcd_clear(void) {
    // One byte store each, in ascending order (volatile keeps the compiler from turning the
    // loop into a call of its own).
    volatile uint8* byte = lcd_buffer;
    for (uint32 i = 0; i < LCD_BUFFER_SIZE; i++) byte[i] = 0x00;
}

// --- Pixels, lines and frames --------------------------------------------------------------

void lcd_putpixel(uint16 x, uint16 y, uint8 c) {
    if (x < LCD_WIDTH && y < LCD_HEIGHT) LCD_PUTPIXEL(x, y, c & 0xF);
}

uint8 lcd_getpixel(uint16 x, uint16 y) {
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return WHITE;
    const uint8 byte = lcd_buffer[x / 2 + y * kBytesPerRow];
    return (x & 1) ? byte & 0xF : byte >> 4;
}

void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width) {
    color &= 0xF;
    for (uint32 row = y; row < static_cast<uint32>(y) + width && row < LCD_HEIGHT; row++) {
        put_row(xleft, xright, static_cast<int32>(row), color);
    }
}

void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width) {
    color &= 0xF;
    for (uint32 column = x; column < static_cast<uint32>(x) + width && column < LCD_WIDTH;
         column++) {
        put_column(yup, ydown, static_cast<int32>(column), color);
    }
}

void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color,
                  uint16 width) {
    color &= 0xF;
    // The ring's edges at full width, so that shrinking them can never wrap round.
    int32 left = xleft, right = xright, top = yup, bottom = ydown;
    for (; width != 0 && left <= right && top <= bottom; width--) {
        put_row(left, right, top, color);
        put_row(left, right, bottom, color);
        put_column(top, bottom, left, color);
        put_column(top, bottom, right, color);
        left++;
        right--;
        top++;
        bottom--;
    }
}

// --- Text ----------------------------------------------------------------------------------

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch) {
    put_glyph(x, y, color, ch, 1);
}

void lcd_puts(uint16 x, uint16 y, uint8 color, char* s) {
    put_string(x, y, color, s, 1);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i) {
    put_string(x, y, color, format_decimal(putint_buffer, i), 1);
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i) {
    put_string(x, y, color, format_hex(puthex_buffer, i), 1);
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch) {
    put_glyph(x, y, color, ch, 2);
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, char* s) {
    put_string(x, y, color, s, 2);
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i) {
    put_string(x, y, color, format_decimal(putint_x2_buffer, i), 2);
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i) {
    put_string(x, y, color, format_hex(puthex_x2_buffer, i), 2);
}

// --- Wallpaper -----------------------------------------------------------------------------

void lcd_putWallpaper(uint8* bmp) {
    // Offset of the pixel data, assembled byte by byte: the file may start at any address.
    const uint32 headerSize =
        bmp[10] | (bmp[11] << 8) | (bmp[12] << 16) | (static_cast<uint32>(bmp[13]) << 24);
    // An offset that would put the pixel rows of a bitmap in SDRAM beyond its end is no
    // bitmap a loader placed; reading there would end in a data abort, so nothing is drawn.
    const uint32 start = reinterpret_cast<uint32>(bmp);
    if (start >= RAM_START_ADDRESS && start <= RAM_END_ADDRESS) {
        const uint32 room = RAM_END_ADDRESS - start + 1;
        if (headerSize > room || LCD_BUFFER_SIZE > room - headerSize) {
            return;
        }
    }
    const uint8* pixels = bmp + headerSize;
    // Rows are stored bottom-up; each pixel byte is complemented (index i shows as 15 - i).
    for (uint32 ySrc = 0; ySrc < LCD_HEIGHT; ySrc++) {
        const uint32 offsetDst = (LCD_HEIGHT - 1 - ySrc) * kBytesPerRow;
        const uint32 offsetSrc = ySrc * kBytesPerRow;
        for (uint32 x = 0; x < kBytesPerRow; x++) {
            lcd_buffer[offsetDst + x] = static_cast<uint8>(~pixels[offsetSrc + x]);
        }
    }
}
