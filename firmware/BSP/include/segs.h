// Seven-segment display: one hexadecimal digit on the board's latch (segments active low).
#ifndef SEGS_H
#define SEGS_H

#include "common_types.h"

// Latch value with every segment dark; also segs_status() while the display is dark.
#define SEGS_OFF 0xff

// Gives port B pin 6 its chip-select function (the latch's bank) and blanks the display.
void segs_init(void);

// Blanks the display.
void segs_off(void);

// Shows the hexadecimal digit of the low 4 bits of n.
void segs_putchar(uint8 n);

// The digit shown (0 to 15), or SEGS_OFF while the display is dark.
uint8 segs_status(void);

#endif  // SEGS_H
