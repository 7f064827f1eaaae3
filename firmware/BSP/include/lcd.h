// LCD driver: the 320x240 panel in 16 grey levels, shown by the LCD controller from the
// frame buffer lcd_buffer, which the controller fetches continuously by its own DMA.
// Pixel, line and frame drawing, 8x16 text at single and double size, and the full-screen
// wallpaper from a 4-bit bitmap.
//
// Frame buffer layout: row-major, 160 bytes per row, 240 rows, row 0 at the top; pixel
// (x, y) lives in byte x/2 + 160*y, in bits 7..4 for even x and bits 3..0 for odd x. A pixel
// is a grey level from 0 (WHITE) to 15 (BLACK).
//
// Safety: no operation ever writes outside lcd_buffer. Pixels off the screen (x >= 320 or
// y >= 240) are skipped: lines, frames and text are clipped to the screen pixel by pixel,
// and a string never wraps round to the left edge. Only the low 4 bits of a colour are
// used, so a store never changes a neighbouring pixel.
#ifndef LCD_H
#define LCD_H

#include "common_types.h"

#define LCD_WIDTH 320
#define LCD_HEIGHT 240
#define LCD_BUFFER_SIZE (LCD_WIDTH * LCD_HEIGHT / 2)

// Grey levels.
#define BLACK 0xf
#define WHITE 0x0
#define LIGHTGRAY 0x5
#define DARKGRAY 0xa

// The frame buffer, in section .lcdbuffer: loaded with the image as 38400 zero bytes, so
// the screen is white when the image starts.
extern uint8 lcd_buffer[LCD_BUFFER_SIZE];

// The 8x16 font: glyph of code c in bytes 16*c .. 16*c+15, one byte per pixel row from the
// top, bit 7 the leftmost pixel; a set bit is ink.
extern const uint8 font[4096];

// Powers the LCD controller and programs it to show lcd_buffer in 16 grey levels; the
// display is left off and the buffer untouched.
void lcd_init(void);
void lcd_on(void);
void lcd_off(void);
// ON (1) while the display is enabled, OFF (0) otherwise.
uint8 lcd_status(void);
// Every pixel becomes WHITE.
void lcd_clear(void);

// Sets one pixel; off-screen pixels are ignored.
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
// The grey level of one pixel; WHITE for a pixel off the screen.
uint8 lcd_getpixel(uint16 x, uint16 y);
// Pixels xleft..xright (inclusive) of rows y .. y+width-1: a line growing downwards.
// Nothing for width 0 or xleft > xright.
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
// Rows yup..ydown (inclusive) of columns x .. x+width-1: a line growing to the right.
// Nothing for width 0 or yup > ydown.
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
// A frame on the outer corners (xleft, yup) and (xright, ydown), inclusive, with a border
// width pixels thick growing inwards. A border thicker than the frame can hold fills it
// solid (the rings stop once they would cross); width 0 draws nothing.
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

// Text, opaque: every pixel of a character cell is written, ink in `color`, the rest WHITE.
// (x, y) is the top-left pixel of the first cell. Codes are unsigned 8-bit; no code is
// special (a line feed draws its blank glyph) and text does not wrap. Cells are 8x16
// pixels, 8 apart; at double size 16x32, 16 apart.
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, char* s);
// Signed decimal, "-" before negatives, no padding (at most 11 cells).
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
// Hexadecimal in lower case, no padding and no prefix (at most 8 cells).
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, char* s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

// Draws a 4-bit 320x240 bitmap file (rows stored bottom-up, pixel data at the offset in
// bytes 10..13 of the file) over the whole frame buffer, each palette index i shown as
// grey level 15 - i. Nothing in the file is checked, except that a bitmap in SDRAM whose
// offset would put its pixel rows beyond the end of SDRAM is not drawn (rather than fault).
void lcd_putWallpaper(uint8* bmp);

#endif  // LCD_H
