// The 8x16 font of the LCD text: 256 glyphs of 16 bytes, code c in bytes 16*c .. 16*c+15,
// one byte per pixel row from the top, bit 7 the leftmost column; a set bit is ink.
//
// The glyphs are drawn below as a sheet, eight cells side by side per band: 'X' is ink, '.'
// is background, one cell is 8 columns by 16 rows and the cells of a band are separated by
// one space. Each band names the codes of its cells. The sheet is turned into the table at
// compile time; a malformed band stops the build.
//
// Coverage: the printable ASCII characters 0x21..0x7E, and n with a tilde, which serves both
// 0xD1 and 0xF1 (the positions of the capital and the small letter in ISO 8859-1). Every
// other code, the space and DEL included, is blank.
//
// Metrics: rows 0, 14 and 15 are blank in every glyph. Capitals and digits stand on rows 3
// to 11; small letters have their x-height on rows 6 to 11, ascenders from row 3 and
// descenders down to row 13; '_' is row 13 alone; the tilde of the n is on rows 2 and 3.
// Glyphs keep to columns 0 to 6, so neighbouring characters are separated by a blank
// column; only '%' uses column 7.
#include "lcd.h"

// Declared only, and not constexpr: reaching it while the table is built at compile time is
// a compile error that says what is wrong with the sheet.
void malformed_font_sheet(const char* why);

namespace {

// Also the stride of the finished table: glyph c starts at byte c * kRows. The macros that fill
// `font`, the row numbers 14 and 15 in keeps_metrics and the literal size 4096 assume 16 as well,
// so they change together with it.
constexpr uint32 kRows = 16;
// One row of a cell is packed into one byte, so 8 is the upper limit: at column 8 the mask 0x80 >>
// column would be 0 and ink there would vanish without an error. Cells start kColumns + 1 = 9
// characters apart in a sheet line, because of the separating space.
constexpr uint32 kColumns = 8;

// One horizontal strip of the sheet. The n-th character of `codes` owns the n-th cell of every
// string in `rows`. The number of cells is not stored but taken from the length of `codes`, so a
// band may be narrower than eight cells, as the last one is.
struct GlyphBand {
    const char* codes;        // the code of each cell, left to right
    // A band with more than 16 strings does not compile. With fewer, the remaining pointers are
    // null, and build_font cannot read through a null pointer at compile time, so that stops the
    // build too.
    const char* rows[kRows];  // the band's pixel rows, top to bottom
};

// clang-format off
constexpr GlyphBand kSheet[] = {
    {" !\"#$%&'",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ..XX.... ........ ........ ........",
      "........ ..XX.... .XX.XX.. .XX.XX.. .XXXXX.. .XX....X ..XXX... ..XX....",
      "........ ..XX.... .XX.XX.. .XX.XX.. XX...... X..X..XX .XX.XX.. ..XX....",
      "........ ..XX.... .XX.XX.. XXXXXXX. XX...... .XX..XX. .XX.XX.. .XX.....",
      "........ ..XX.... ........ .XX.XX.. .XXXX... ....XX.. ..XXX... ........",
      "........ ..XX.... ........ .XX.XX.. ....XX.. ...XX... .XXX.XX. ........",
      "........ ..XX.... ........ .XX.XX.. .....XX. ..XX.... XX.XXX.. ........",
      "........ ........ ........ XXXXXXX. .....XX. .XX..XX. XX..XX.. ........",
      "........ ..XX.... ........ .XX.XX.. XX...XX. XX..X..X XX.XXX.. ........",
      "........ ..XX.... ........ .XX.XX.. .XXXXX.. X....XX. .XXX.XX. ........",
      "........ ........ ........ ........ ..XX.... ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"()*+,-./",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "....XX.. .XX..... ........ ........ ........ ........ ........ ........",
      "...XX... ..XX.... ........ ........ ........ ........ ........ .....XX.",
      "..XX.... ...XX... ........ ........ ........ ........ ........ ....XX..",
      "..XX.... ...XX... ...X.... ..XX.... ........ ........ ........ ....XX..",
      "..XX.... ...XX... XX.X.XX. ..XX.... ........ ........ ........ ...XX...",
      "..XX.... ...XX... .XXXXX.. XXXXXX.. ........ XXXXXX.. ........ ...XX...",
      "..XX.... ...XX... XX.X.XX. ..XX.... ........ ........ ........ ..XX....",
      "..XX.... ...XX... ...X.... ..XX.... ........ ........ ........ ..XX....",
      "..XX.... ...XX... ........ ........ ..XX.... ........ ..XX.... .XX.....",
      "...XX... ..XX.... ........ ........ ..XX.... ........ ..XX.... .XX.....",
      "....XX.. .XX..... ........ ........ .XX..... ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"01234567",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "..XXX... ...XX... .XXXXX.. .XXXXX.. ....XX.. XXXXXXX. ..XXXX.. XXXXXXX.",
      ".XX.XX.. ..XXX... XX...XX. XX...XX. ...XXX.. XX...... .XX..... .....XX.",
      "XX...XX. .XXXX... .....XX. .....XX. ..XXXX.. XX...... XX...... .....XX.",
      "XX..XXX. ...XX... ....XX.. .....XX. .XX.XX.. XXXXXX.. XX...... ....XX..",
      "XX.X.XX. ...XX... ...XX... ..XXXX.. XX..XX.. .....XX. XXXXXX.. ...XX...",
      "XXX..XX. ...XX... ..XX.... .....XX. XXXXXXX. .....XX. XX...XX. ..XX....",
      "XX...XX. ...XX... .XX..... .....XX. ....XX.. .....XX. XX...XX. ..XX....",
      ".XX.XX.. ...XX... XX...... XX...XX. ....XX.. XX...XX. XX...XX. ..XX....",
      "..XXX... .XXXXXX. XXXXXXX. .XXXXX.. ....XX.. .XXXXX.. .XXXXX.. ..XX....",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"89:;<=>?",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      ".XXXXX.. .XXXXX.. ........ ........ ........ ........ ........ .XXXXX..",
      "XX...XX. XX...XX. ........ ........ ....XX.. ........ .XX..... XX...XX.",
      "XX...XX. XX...XX. ........ ........ ...XX... ........ ..XX.... .....XX.",
      "XX...XX. XX...XX. ..XX.... ..XX.... ..XX.... XXXXXX.. ...XX... ....XX..",
      ".XXXXX.. .XXXXXX. ..XX.... ..XX.... .XX..... ........ ....XX.. ...XX...",
      "XX...XX. .....XX. ........ ........ ..XX.... ........ ...XX... ...XX...",
      "XX...XX. .....XX. ........ ........ ...XX... XXXXXX.. ..XX.... ........",
      "XX...XX. ....XX.. ..XX.... ..XX.... ....XX.. ........ .XX..... ...XX...",
      ".XXXXX.. .XXXX... ..XX.... ..XX.... ........ ........ ........ ...XX...",
      "........ ........ ........ .XX..... ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"@ABCDEFG",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      ".XXXXX.. ...X.... XXXXXX.. ..XXXX.. XXXXX... XXXXXXX. XXXXXXX. ..XXXX..",
      "XX...XX. ..XXX... XX...XX. .XX..XX. XX..XX.. XX...... XX...... .XX..XX.",
      "XX.XXXX. .XX.XX.. XX...XX. XX...... XX...XX. XX...... XX...... XX......",
      "XX.X.XX. XX...XX. XX...XX. XX...... XX...XX. XX...... XX...... XX......",
      "XX.X.XX. XX...XX. XXXXXX.. XX...... XX...XX. XXXXXX.. XXXXXX.. XX.XXXX.",
      "XX.XXXX. XXXXXXX. XX...XX. XX...... XX...XX. XX...... XX...... XX...XX.",
      "XX...... XX...XX. XX...XX. XX...... XX...XX. XX...... XX...... XX...XX.",
      "XX...... XX...XX. XX...XX. .XX..XX. XX..XX.. XX...... XX...... .XX..XX.",
      ".XXXXX.. XX...XX. XXXXXX.. ..XXXX.. XXXXX... XXXXXXX. XX...... ..XXXX..",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"HIJKLMNO",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "XX...XX. .XXXX... ...XXXX. XX...XX. XX...... XX...XX. XX...XX. ..XXX...",
      "XX...XX. ..XX.... ....XX.. XX..XX.. XX...... XXX.XXX. XXX..XX. .XX.XX..",
      "XX...XX. ..XX.... ....XX.. XX.XX... XX...... XXXXXXX. XXX..XX. XX...XX.",
      "XX...XX. ..XX.... ....XX.. XXXX.... XX...... XX.X.XX. XXXX.XX. XX...XX.",
      "XXXXXXX. ..XX.... ....XX.. XXX..... XX...... XX.X.XX. XX.XXXX. XX...XX.",
      "XX...XX. ..XX.... ....XX.. XXXX.... XX...... XX...XX. XX..XXX. XX...XX.",
      "XX...XX. ..XX.... XX..XX.. XX.XX... XX...... XX...XX. XX..XXX. XX...XX.",
      "XX...XX. ..XX.... XX..XX.. XX..XX.. XX...... XX...XX. XX...XX. .XX.XX..",
      "XX...XX. .XXXX... .XXXX... XX...XX. XXXXXXX. XX...XX. XX...XX. ..XXX...",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"PQRSTUVW",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "XXXXXX.. ..XXX... XXXXXX.. .XXXXX.. XXXXXX.. XX...XX. XX...XX. XX...XX.",
      "XX...XX. .XX.XX.. XX...XX. XX...XX. ..XX.... XX...XX. XX...XX. XX...XX.",
      "XX...XX. XX...XX. XX...XX. XX...... ..XX.... XX...XX. XX...XX. XX...XX.",
      "XX...XX. XX...XX. XX...XX. XX...... ..XX.... XX...XX. XX...XX. XX...XX.",
      "XXXXXX.. XX...XX. XXXXXX.. .XXXXX.. ..XX.... XX...XX. XX...XX. XX.X.XX.",
      "XX...... XX.X.XX. XX.XX... .....XX. ..XX.... XX...XX. .XX.XX.. XX.X.XX.",
      "XX...... XX.XXX.. XX..XX.. .....XX. ..XX.... XX...XX. .XX.XX.. XXXXXXX.",
      "XX...... .XX.XX.. XX...XX. XX...XX. ..XX.... XX...XX. ..XXX... XXX.XXX.",
      "XX...... ..XX.XX. XX...XX. .XXXXX.. ..XX.... .XXXXX.. ...X.... XX...XX.",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"XYZ[\\]^_",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ .XXXX... ........ .XXXX... ........ ........",
      "XX...XX. XX...XX. XXXXXXX. .XX..... XX...... ...XX... ...X.... ........",
      "XX...XX. XX...XX. .....XX. .XX..... .XX..... ...XX... ..XXX... ........",
      ".XX.XX.. XX...XX. ....XX.. .XX..... .XX..... ...XX... .XX.XX.. ........",
      "..XXX... .XX.XX.. ...XX... .XX..... ..XX.... ...XX... ........ ........",
      "...X.... ..XXX... ..XX.... .XX..... ..XX.... ...XX... ........ ........",
      "..XXX... ..XXX... .XX..... .XX..... ...XX... ...XX... ........ ........",
      ".XX.XX.. ..XXX... XX...... .XX..... ...XX... ...XX... ........ ........",
      "XX...XX. ..XXX... XX...... .XX..... ....XX.. ...XX... ........ ........",
      "XX...XX. ..XXX... XXXXXXX. .XX..... ....XX.. ...XX... ........ ........",
      "........ ........ ........ .XXXX... ........ .XXXX... ........ ........",
      "........ ........ ........ ........ ........ ........ ........ XXXXXXX.",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"`abcdefg",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      ".XX..... ........ XX...... ........ .....XX. ........ ...XXX.. ........",
      "..XX.... ........ XX...... ........ .....XX. ........ ..XX.XX. ........",
      "........ ........ XX...... ........ .....XX. ........ ..XX.... ........",
      "........ .XXXXX.. XXXXXX.. .XXXXX.. .XXXXXX. .XXXXX.. XXXXXX.. .XXX.XX.",
      "........ .....XX. XX...XX. XX...XX. XX...XX. XX...XX. ..XX.... XX..XX..",
      "........ .XXXXXX. XX...XX. XX...... XX...XX. XXXXXXX. ..XX.... XX..XX..",
      "........ XX...XX. XX...XX. XX...... XX...XX. XX...... ..XX.... XX..XX..",
      "........ XX...XX. XX...XX. XX...XX. XX...XX. XX...XX. ..XX.... .XXXXX..",
      "........ .XXXXXX. XXXXXX.. .XXXXX.. .XXXXXX. .XXXXX.. ..XX.... ....XX..",
      "........ ........ ........ ........ ........ ........ ........ XX..XX..",
      "........ ........ ........ ........ ........ ........ ........ .XXXX...",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"hijklmno",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "XX...... ..XX.... .....XX. XX...... .XXX.... ........ ........ ........",
      "XX...... ..XX.... .....XX. XX...... ..XX.... ........ ........ ........",
      "XX...... ........ ........ XX...... ..XX.... ........ ........ ........",
      "XX.XXX.. .XXX.... ....XXX. XX..XX.. ..XX.... XXX.XX.. XX.XXX.. .XXXXX..",
      "XXX..XX. ..XX.... .....XX. XX.XX... ..XX.... XX.X.XX. .XX..XX. XX...XX.",
      "XX...XX. ..XX.... .....XX. XXXX.... ..XX.... XX.X.XX. .XX..XX. XX...XX.",
      "XX...XX. ..XX.... .....XX. XXXX.... ..XX.... XX.X.XX. .XX..XX. XX...XX.",
      "XX...XX. ..XX.... .....XX. XX.XX... ..XX.... XX.X.XX. .XX..XX. XX...XX.",
      "XX...XX. .XXXX... .....XX. XX..XX.. .XXXX... XX...XX. .XX..XX. .XXXXX..",
      "........ ........ XX...XX. ........ ........ ........ ........ ........",
      "........ ........ .XXXXX.. ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"pqrstuvw",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ..XX.... ........ ........ ........",
      "........ ........ ........ ........ ..XX.... ........ ........ ........",
      "........ ........ ........ ........ ..XX.... ........ ........ ........",
      "XXXXXX.. .XXXXXX. XX.XXX.. .XXXXX.. XXXXXX.. XX...XX. XX...XX. XX...XX.",
      "XX...XX. XX...XX. XXX..XX. XX...... ..XX.... XX...XX. XX...XX. XX...XX.",
      "XX...XX. XX...XX. XX...... .XXXXX.. ..XX.... XX...XX. XX...XX. XX.X.XX.",
      "XX...XX. XX...XX. XX...... .....XX. ..XX.... XX...XX. .XX.XX.. XX.X.XX.",
      "XX...XX. XX...XX. XX...... .....XX. ..XX.XX. XX...XX. ..XXX... XXXXXXX.",
      "XXXXXX.. .XXXXXX. XX...... XXXXXX.. ...XXX.. .XXX.XX. ...X.... .XX.XX..",
      "XX...... .....XX. ........ ........ ........ ........ ........ ........",
      "XX...... .....XX. ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"xyz{|}~\x7F",
     {"........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ...XXX.. ..XX.... .XXX.... ........ ........",
      "........ ........ ........ ..XX.... ..XX.... ...XX... ........ ........",
      "........ ........ ........ ..XX.... ..XX.... ...XX... ........ ........",
      "........ ........ ........ ..XX.... ..XX.... ...XX... ........ ........",
      "XX...XX. XX...XX. XXXXXXX. ..XX.... ..XX.... ...XX... .XXX.XX. ........",
      ".XX.XX.. XX...XX. ....XX.. XXX..... ..XX.... ....XXX. XX.XXX.. ........",
      "..XXX... XX...XX. ...XX... ..XX.... ..XX.... ...XX... ........ ........",
      "..XXX... XX...XX. ..XX.... ..XX.... ..XX.... ...XX... ........ ........",
      ".XX.XX.. XX...XX. .XX..... ..XX.... ..XX.... ...XX... ........ ........",
      "XX...XX. .XXXXXX. XXXXXXX. ..XX.... ..XX.... ...XX... ........ ........",
      "........ .....XX. ........ ...XXX.. ..XX.... .XXX.... ........ ........",
      "........ .XXXXX.. ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"\xF1",
     {"........",
      "........",
      ".XXX.XX.",
      "XX.XXX..",
      "........",
      "........",
      "XX.XXX..",
      ".XX..XX.",
      ".XX..XX.",
      ".XX..XX.",
      ".XX..XX.",
      ".XX..XX.",
      "........",
      "........",
      "........",
      "........"}},
};
// clang-format on

// Codes that show the same glyph as another: the capital N with tilde uses the small one's.
constexpr struct {
    // The code that receives the copy. Its 16 bytes are overwritten after the sheet has been read,
    // so a drawing of the same code in a band would be lost.
    uint8 code;
    // The code copied from. It has to be drawn in the sheet or filled by an earlier entry of this
    // list; otherwise 16 blank rows are copied and nothing reports it.
    uint8 same_as;
} kSharedGlyphs[] = {{0xD1, 0xF1}};

// The array is wrapped in a struct because a function cannot return a plain array by value, and
// build_font has to hand back the whole table.
struct FontTable {
    // Row r of code c is at c * kRows + r; the highest index is 255 * 16 + 15 = 4095.
    uint8 bytes[256 * kRows];
};

// Counts the characters before the terminating zero. It gives both the number of cells in a band
// and the width of each sheet line. Being consteval, it exists for the compiler alone and adds no
// code to the firmware.
consteval uint32 length(const char* s) {
    uint32 n = 0;
    while (s[n] != '\0') n++;
    return n;
}

// Reads the sheet band by band, then pixel row by pixel row across all the cells of the band, so
// the 16 bytes of one glyph are written in 16 separate passes of the row loop. Each line is
// checked before its bytes are relied on. If two cells carry the same code, the later one replaces
// the earlier without an error.
consteval FontTable build_font() {
    // The braces set all 4096 bytes to zero. This is what makes undrawn codes blank, and it lets
    // keeps_metrics read every entry at compile time, where reading an uninitialised byte is an
    // error.
    FontTable table{};
    for (const GlyphBand& band : kSheet) {
        // 8 for a full band, 1 for the last band, whose `codes` holds the single character \xF1.
        const uint32 cells = length(band.codes);
        for (uint32 row = 0; row < kRows; row++) {
            const char* line = band.rows[row];
            // Each cell takes 9 characters except the last, which has no space after it: 8 * 9 - 1
            // = 71 for a full band, 1 * 9 - 1 = 8 for a single cell. The test comes before the
            // pixel loop so that every index used there lies inside the string. An empty `codes`
            // fails here as well, because 0 - 1 wraps to 4294967295 in uint32.
            if (length(line) != cells * (kColumns + 1) - 1) {
                // Evaluation ends at this call, so no return or recovery has to follow it.
                malformed_font_sheet("a row of the band has the wrong length");
            }
            for (uint32 cell = 0; cell < cells; cell++) {
                // Starts at zero for every cell, so ink from the neighbouring cell or the previous
                // row does not carry over.
                uint8 bits = 0;
                for (uint32 column = 0; column < kColumns; column++) {
                    // Cell 2, column 3 is character 2 * 9 + 3 = 21 of the line.
                    const char pixel = line[cell * (kColumns + 1) + column];
                    if (pixel == 'X') {
                        // Column 0 sets bit 7 and column 7 sets bit 0: the cell row "..XX...."
                        // gives 0x20 | 0x10 = 0x30. The cast is there because the OR is computed
                        // as int.
                        bits = static_cast<uint8>(bits | (0x80 >> column));
                    } else if (pixel != '.') {
                        // Catches a lower-case x or a space inside a cell, which the length test
                        // lets through when the line still has the right number of characters.
                        malformed_font_sheet("a pixel is neither 'X' nor '.'");
                    }
                }
                // Finds a line of the right length whose cells have slipped sideways. The last
                // cell is left out because the terminating zero follows it; in a full band the
                // last separator tested is character 6 * 9 + 8 = 62.
                if (cell + 1 < cells && line[cell * (kColumns + 1) + kColumns] != ' ') {
                    malformed_font_sheet("cells must be separated by one space");
                }
                // Plain char may be signed, in which case \xF1 would be -15 and give a wrong table
                // index. The cast makes it 241 on either kind of compiler.
                const uint8 code = static_cast<uint8>(band.codes[cell]);
                // For 'A' (65) the glyph starts at 65 * 16 = 1040; its row 3, "...X....", is
                // stored as 0x10 in byte 1043.
                table.bytes[code * kRows + row] = bits;
            }
        }
    }
    // Runs once all bands are in the table, so an entry may name a glyph from any band. Entries
    // are handled in list order, which matters if one copies from a code that another entry fills.
    for (const auto& shared : kSharedGlyphs) {
        for (uint32 row = 0; row < kRows; row++) {
            // For the pair 0xD1, 0xF1 this copies bytes 3856..3871 to 3344..3359. The result is a
            // second full glyph, so a text routine needs no special case for shared codes.
            table.bytes[shared.code * kRows + row] = table.bytes[shared.same_as * kRows + row];
        }
    }
    return table;
}

// constexpr forces the sheet to be read and checked during compilation, whether or not anything
// uses the result. The checks below and the initialiser of `font` take their bytes from here.
constexpr FontTable kFont = build_font();

// The metrics every glyph keeps (see the top of the file).
consteval bool keeps_metrics() {
    // Covers all 256 codes, so shared copies and blank codes are tested too. The counter is wider
    // than uint8 because a uint8 would wrap from 255 to 0 and the loop would not end.
    for (uint32 code = 0; code < 256; code++) {
        const uint8* glyph = &kFont.bytes[code * kRows];
        // With text lines stacked 16 pixel rows apart, these rows leave three blank rows between
        // one line and the next: rows 14 and 15 of the upper glyph and row 0 of the lower one.
        if (glyph[0] != 0 || glyph[14] != 0 || glyph[15] != 0) return false;
        for (uint32 row = 0; row < kRows; row++) {
            // Bit 0 is column 7, the gap to the next character. '%' needs the exception: its row
            // 3, ".XX....X", is 0x61. Baseline, x-height and the reach of descenders are not
            // tested, so a new drawing has to be compared with its neighbours by eye.
            if ((glyph[row] & 0x01) != 0 && code != '%') return false;
        }
    }
    return true;
}
// A new or changed glyph with ink outside these limits stops the build here, after the sheet
// itself has passed the checks on its form in build_font.
static_assert(keeps_metrics(), "a glyph leaves rows 1..13 or columns 0..6");

// Three glyphs fixed byte for byte.
consteval bool glyph_is(uint8 code, const uint8 (&expected)[kRows]) {
    // Compares all 16 rows. An expected list with fewer than 16 values is filled up with zeros, so
    // the rows left out are required to be blank.
    for (uint32 row = 0; row < kRows; row++) {
        // For 'g' (103) and row 6 this reads byte 103 * 16 + 6 = 1654, which must be 0x76, the
        // cell row ".XXX.XX.".
        if (kFont.bytes[code * kRows + row] != expected[row]) return false;
    }
    return true;
}
// A capital on rows 3 to 11, with its bar 0xFE on row 8. It also pins the bit order: with columns
// mirrored, the tip 0x10 would become 0x08 and 0xC6 would become 0x63.
static_assert(glyph_is('A', {0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6,
                             0x00, 0x00, 0x00, 0x00}));
// A small letter with a descender down to row 13 (0x78). It is the eighth cell of its band, so it
// also confirms the step of 9 characters per cell, here to character 7 * 9 = 63.
static_assert(glyph_is('g', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xCC, 0xCC, 0xCC, 0x7C, 0x0C,
                             0xCC, 0x78, 0x00, 0x00}));
// A code above 0x7F in a band of one cell: this depends on the conversion of the code to uint8 and
// on a line without separators. The tilde is 0x76 and 0xDC on rows 2 and 3.
static_assert(glyph_is(0xF1, {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66, 0x66, 0x66, 0x66,
                              0x66, 0x00, 0x00, 0x00, 0x00}));
// The same 16 bytes as for 0xF1. No band draws 0xD1, so this holds through the copy made from
// kSharedGlyphs; without that entry the glyph would be blank.
static_assert(glyph_is(0xD1, {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66, 0x66, 0x66, 0x66,
                              0x66, 0x00, 0x00, 0x00, 0x00}));

}  // namespace

// The table proper, a plain array initialised element by element from kFont, so that it is
// constant data in .rodata that needs no code to set up.
#define FONT_BYTE(i) kFont.bytes[i]
// An array cannot be initialised from another array, so the bytes have to be listed one by one.
// These macros write the list, each level repeating the one below it four times: 4, 16, 64, 256,
// 1024.
#define FONT_BYTES_4(i) FONT_BYTE(i), FONT_BYTE((i) + 1), FONT_BYTE((i) + 2), FONT_BYTE((i) + 3)
// One whole glyph: FONT_BYTES_16(1040) lists bytes 1040..1055, the letter 'A'.
#define FONT_BYTES_16(i) \
    FONT_BYTES_4(i), FONT_BYTES_4((i) + 4), FONT_BYTES_4((i) + 8), FONT_BYTES_4((i) + 12)
// Four glyphs. The offsets at each level must step by the size of the level below. A wrong step
// would repeat some bytes and skip others while the total stays the same, and the size check at
// the end would still pass.
#define FONT_BYTES_64(i) \
    FONT_BYTES_16(i), FONT_BYTES_16((i) + 16), FONT_BYTES_16((i) + 32), FONT_BYTES_16((i) + 48)
// Sixteen glyphs, one value of the upper four bits of the code.
#define FONT_BYTES_256(i) \
    FONT_BYTES_64(i), FONT_BYTES_64((i) + 64), FONT_BYTES_64((i) + 128), FONT_BYTES_64((i) + 192)
// Sixty-four glyphs, so four uses with starts 1024 apart give all 256 codes.
#define FONT_BYTES_1024(i)                                                   \
    FONT_BYTES_256(i), FONT_BYTES_256((i) + 256), FONT_BYTES_256((i) + 512), \
        FONT_BYTES_256((i) + 768)

// The four parts start at codes 0x00, 0x40, 0x80 and 0xC0. Row r of code c is font[16 * c + r],
// with c taken as unsigned. constinit makes the build fail if the initialiser ever stops being
// constant. A const array is local to its source file unless an extern declaration comes before
// it, so other sources depend on one being in view here. A missing part would leave zeros at the
// end, that is blank glyphs, without an error.
constinit const uint8 font[4096] = {FONT_BYTES_1024(0), FONT_BYTES_1024(1024),
                                    FONT_BYTES_1024(2048), FONT_BYTES_1024(3072)};
// Compares sizes, not contents: 256 * 16 = 4096. It fails if kRows changes while the literal size
// of `font` does not.
static_assert(sizeof(font) == sizeof(FontTable));
