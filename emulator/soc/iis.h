// S3C44B0X IIS-bus interface (base 0x01D18000): IISCON, IISMOD, IISPSR, IISFCON, IISFIF; a
// transmit and a receive FIFO of 8 half-words each, moved to and from the audio codec at
// the sample rate.
//
// The codec clock is MCLK / (IISPSR[7:4] + 1) with the prescaler on (IISCON[1]), else MCLK;
// a frame (one left and one right sample) lasts 256 or 384 codec clocks (IISMOD[2]), so one
// FIFO entry moves every half frame. With the interface on (IISCON[0]) and the FIFOs enabled
// (IISFCON[9] transmit, [8] receive), in transmit mode (IISMOD[7:6] = 10 or 11) each half
// frame takes the oldest entry of the transmit FIFO to the codec (the board's sink, see
// onSample; an empty FIFO sends nothing) and in receive mode (01 or 11) puts the codec's
// next sample (the board's source; 0 without one) into the receive FIFO (dropped when
// full). IISFCON[7:4] and [3:0] read the transmit and receive counts; IISCON[7] reads 1
// while the transmit FIFO is not empty, IISCON[6] 1 while the receive FIFO is not full, and
// IISCON[8] the channel of the half frame under way (0 left). Writing IISFIF pushes into the
// transmit FIFO (dropped when full, logged once); reading it pops the receive FIFO.
// The chip has no IIS interrupt: programs poll, or use the BDMA.
// Not modelled: DMA requests (IISCON[5:4], IISFCON[11:10]), the idle commands (IISCON[3:2]),
// slave mode and the serial formats and bit clock (they do not change what moves when),
// prescaler B.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "bus/clock.h"
#include "soc/device.h"

namespace emu::soc {

class Iis : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D18000;

    static constexpr std::uint32_t IISCON = 0x00;
    static constexpr std::uint32_t IISMOD = 0x04;
    static constexpr std::uint32_t IISPSR = 0x08;
    static constexpr std::uint32_t IISFCON = 0x0C;
    static constexpr std::uint32_t IISFIF = 0x10;

    // IISCON fields.
    static constexpr std::uint32_t RIGHT_CHANNEL = 1u << 8;  // read only
    static constexpr std::uint32_t TX_NOT_EMPTY = 1u << 7;   // read only
    static constexpr std::uint32_t RX_NOT_FULL = 1u << 6;    // read only
    static constexpr std::uint32_t PRESCALER_ENABLE = 1u << 1;
    static constexpr std::uint32_t INTERFACE_ENABLE = 1u << 0;
    static constexpr std::uint32_t IISCON_RESET = 0x100;
    // IISMOD fields.
    static constexpr unsigned MODE_SHIFT = 6;
    static constexpr std::uint32_t MODE_RECEIVE = 1u << 6;
    static constexpr std::uint32_t MODE_TRANSMIT = 2u << 6;
    static constexpr std::uint32_t FRAME_384 = 1u << 2;
    // IISFCON fields.
    static constexpr std::uint32_t TX_FIFO_ENABLE = 1u << 9;
    static constexpr std::uint32_t RX_FIFO_ENABLE = 1u << 8;

    static constexpr std::size_t kFifoDepth = 8;

    explicit Iis(bus::Clock& clock);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    // Every sample the codec receives, and where the samples the codec sends come from.
    void onSample(std::function<void(std::uint16_t)> sink) { sink_ = std::move(sink); }
    void setSource(std::function<std::uint16_t()> source) { source_ = std::move(source); }
    // MCLK cycles between two FIFO entries (half a frame).
    bus::Cycles sampleCycles() const;

private:
    bool transmitting() const;
    bool receiving() const;
    void schedule();
    void moveSample();

    bus::Clock& clock_;
    bus::Event event_;
    std::function<void(std::uint16_t)> sink_;
    std::function<std::uint16_t()> source_;
    std::uint32_t iiscon_ = IISCON_RESET & ~RIGHT_CHANNEL;
    std::uint32_t iismod_ = 0;
    std::uint32_t iispsr_ = 0;
    std::uint32_t iisfcon_ = 0;
    std::deque<std::uint16_t> transmit_;
    std::deque<std::uint16_t> receive_;
    bool rightChannel_ = true;  // the channel of the last half frame
};

}  // namespace emu::soc
