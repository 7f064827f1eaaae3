// S3C44B0X LCD controller (base 0x01F00000) driving the board's monochrome STN panel:
// LCDCON1..3, LCDSADDR1..3, the colour look-up tables, the dithering patterns and DITHMODE.
// While ENVID (LCDCON1[0]) is on, the controller produces a frame every framePeriod() and
// calls onFrame; frame() renders what the panel shows now from memory, through MemoryPort.
//
// Decoding:
// - Geometry: width = pixels per VCLK x (HOZVAL + 1) (4 for the 4-bit single and dual scan
//   modes, 8 for 8-bit single scan), height = LINEVAL + 1.
// - Frame buffer: start = LCDBANK:LCDBASEU (A[27:22], A[21:1]), end = LCDBANK:LCDBASEL;
//   addresses stay inside the 4 MB bank. Each line is PAGEWIDTH half-words followed by
//   OFFSIZE half-words that are skipped; the fetch wraps to the start when it reaches the
//   end address (if the end lies above the start).
// - Byte order: with BSWP = 1 bytes are shown in address order; with BSWP = 0 each word is
//   shown most significant byte first (bytes A+3, A+2, A+1, A). Within a byte the high bits
//   are the left pixel.
// - MODESEL (LCDSADDR1[28:27]): 10 = 16 grey levels, 4 bits per pixel, shown as is (0 white
//   .. 15 black, as the frame buffer defines its pixel values); 01 = 4 grey levels, 2 bits
//   per pixel, value v shown as grey 5v; 00 = monochrome, 1 bit per pixel, 1 = black.
//   INVVD (LCDCON1[1]) inverts the shown level. The display off (ENVID = 0) is all white.
// - Timing: VCLK = MCLK / (2 x CLKVAL) (CLKVAL below 2 counts as 2); a line takes
//   (HOZVAL + 1) VCLKs plus WLH + WDLY (4/8/12/16 MCLK each) plus 8 x LINEBLANK MCLK; a
//   frame takes LINEVAL + 1 lines. With the firmware's values (CLKVAL 28, HOZVAL 79,
//   LINEVAL 239, WLH = WDLY = 4, LINEBLANK 0) that is 4488 x 240 cycles, 59.4 Hz at 64 MHz.
//   LINECNT (LCDCON1[31:22]) counts the lines down from LINEVAL within the current frame.
// Not modelled: dual scan (rendered as single scan from the upper buffer), the colour mode,
// dithering (a grey level is shown as its value), the LUTs, self-refresh, MVAL, signal
// polarities other than INVVD; the controller's DMA does not slow the bus.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/memory_port.h"

namespace emu::soc {

class LcdController : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01F00000;

    static constexpr std::uint32_t LCDCON1 = 0x00;
    static constexpr std::uint32_t LCDCON2 = 0x04;
    static constexpr std::uint32_t LCDSADDR1 = 0x08;
    static constexpr std::uint32_t LCDSADDR2 = 0x0C;
    static constexpr std::uint32_t LCDSADDR3 = 0x10;
    static constexpr std::uint32_t REDLUT = 0x14;
    static constexpr std::uint32_t GREENLUT = 0x18;
    static constexpr std::uint32_t BLUELUT = 0x1C;
    static constexpr std::uint32_t DP1_2 = 0x20;
    static constexpr std::uint32_t DP4_7 = 0x24;
    static constexpr std::uint32_t DP3_5 = 0x28;
    static constexpr std::uint32_t DP2_3 = 0x2C;
    static constexpr std::uint32_t DP5_7 = 0x30;
    static constexpr std::uint32_t DP3_4 = 0x34;
    static constexpr std::uint32_t DP4_5 = 0x38;
    static constexpr std::uint32_t DP6_7 = 0x3C;
    static constexpr std::uint32_t LCDCON3 = 0x40;
    static constexpr std::uint32_t DITHMODE = 0x44;

    // LCDCON1 fields.
    static constexpr std::uint32_t ENVID = 1u << 0;
    static constexpr std::uint32_t INVVD = 1u << 1;
    static constexpr unsigned DISMOD_SHIFT = 5;  // 00 4-bit dual, 01 4-bit single, 10 8-bit
    static constexpr std::uint32_t DISMOD_8BIT_SINGLE = 0x2;
    static constexpr std::uint32_t DISMOD_4BIT_DUAL = 0x0;
    static constexpr unsigned WDLY_SHIFT = 8;
    static constexpr unsigned WLH_SHIFT = 10;
    static constexpr unsigned CLKVAL_SHIFT = 12;
    static constexpr std::uint32_t CLKVAL_MASK = 0x3FF;
    static constexpr unsigned LINECNT_SHIFT = 22;
    static constexpr std::uint32_t LINECNT_MASK = 0x3FF;
    // LCDCON2 fields.
    static constexpr std::uint32_t LINEVAL_MASK = 0x3FF;
    static constexpr unsigned HOZVAL_SHIFT = 10;
    static constexpr std::uint32_t HOZVAL_MASK = 0x7FF;
    static constexpr unsigned LINEBLANK_SHIFT = 21;
    static constexpr std::uint32_t LINEBLANK_MASK = 0x7FF;
    // LCDSADDR1 fields.
    static constexpr unsigned MODESEL_SHIFT = 27;
    static constexpr std::uint32_t MODESEL_MONO = 0x0;
    static constexpr std::uint32_t MODESEL_4_GREY = 0x1;
    static constexpr std::uint32_t MODESEL_16_GREY = 0x2;
    static constexpr unsigned LCDBANK_SHIFT = 21;
    static constexpr std::uint32_t LCDBANK_MASK = 0x3F;
    static constexpr std::uint32_t LCDBASE_MASK = 0x1FFFFF;  // LCDBASEU / LCDBASEL
    // LCDSADDR2 fields.
    static constexpr std::uint32_t BSWP = 1u << 29;
    // LCDSADDR3 fields.
    static constexpr std::uint32_t PAGEWIDTH_MASK = 0x1FF;
    static constexpr unsigned OFFSIZE_SHIFT = 9;
    static constexpr std::uint32_t OFFSIZE_MASK = 0x7FF;

    struct Frame {
        unsigned width = 0;
        unsigned height = 0;
        std::vector<std::uint8_t> grey;  // row-major, 0 = white .. 15 = black
    };

    LcdController(bus::Clock& clock, MemoryPort& memory);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    bool displayOn() const { return (lcdcon1_ & ENVID) != 0; }
    unsigned width() const;
    unsigned height() const;
    // The panel as it shows now.
    Frame frame();
    // Called at the end of every frame while the display is on.
    void onFrame(std::function<void()> listener) { frameListener_ = std::move(listener); }
    bus::Cycles linePeriod() const;
    bus::Cycles framePeriod() const;
    std::uint64_t framesProduced() const { return frames_; }
    // First byte of the frame buffer and first byte after it, as the registers give them.
    std::uint32_t startAddress() const;
    std::uint32_t endAddress() const;

private:
    // After a register write: the frame events as the display's state and period now say.
    void reframe(bool wasOn, bus::Cycles periodBefore);
    void scheduleFrame(bus::Cycles from);
    std::uint32_t lineCount() const;

    bus::Clock& clock_;
    MemoryPort& memory_;
    bus::Event frameEvent_;
    std::uint32_t lcdcon1_ = 0, lcdcon2_ = 0, lcdcon3_ = 0;
    std::uint32_t lcdsaddr1_ = 0, lcdsaddr2_ = 0, lcdsaddr3_ = 0;
    std::uint32_t redlut_ = 0, greenlut_ = 0, bluelut_ = 0, dithmode_ = 0;
    std::uint32_t ditherPatterns_[8] = {};
    bus::Cycles frameStart_ = 0;
    std::uint64_t frames_ = 0;
    std::function<void()> frameListener_;
};

}  // namespace emu::soc
