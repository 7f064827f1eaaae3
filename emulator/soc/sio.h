// S3C44B0X synchronous serial port SIO (base 0x01D14000): SIOCON, SIODAT, SBRDR, ITVCNT,
// DCNTZ; an 8-bit shift register clocked out on SIOCLK with SIOTXD/SIORXD.
//
// Writing SIOCON with [3] (start) set shifts SIODAT out and the line's byte in, eight
// clocks of 2 x (SBRDR + 1) MCLK cycles each (internal clock). When the eighth bit has gone,
// SIODAT holds the byte received and, in interrupt mode (SIOCON[1:0] = 01), the SIO
// interrupt is requested. SIOCON[6] = 0 (receive only) shifts nothing out. SIOCON[4] picks
// the bit order (0 MSB first, 1 LSB first): it decides how the byte on the line is read
// back. The other end of the line is a peer set by the board (setPeer: it sees each byte
// sent, in sending order, and answers the byte it shifts back); without one the receive
// line floats high and every byte received is 0xFF.
// How unclear documentation was read: the start bit reads back 0 once the transfer has
// begun; a start during a transfer restarts it; SIODAT written during a transfer is sent by
// the next one.
// Not modelled: the external clock (SIOCON[7] = 1: logged, transfers with the internal
// rate), the clock edge (SIOCON[5]), DMA request modes (10/11: no request; logged), ITVCNT
// and DCNTZ beyond storing them.
#pragma once

#include <cstdint>
#include <functional>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

class Sio : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D14000;

    static constexpr std::uint32_t SIOCON = 0x00;
    static constexpr std::uint32_t SIODAT = 0x04;
    static constexpr std::uint32_t SBRDR = 0x08;
    static constexpr std::uint32_t ITVCNT = 0x0C;
    static constexpr std::uint32_t DCNTZ = 0x10;

    // SIOCON fields.
    static constexpr std::uint32_t EXTERNAL_CLOCK = 1u << 7;
    static constexpr std::uint32_t TRANSMIT = 1u << 6;  // transmit and receive, else receive only
    static constexpr std::uint32_t LSB_FIRST = 1u << 4;
    static constexpr std::uint32_t START = 1u << 3;
    static constexpr std::uint32_t MODE_MASK = 0x3;
    static constexpr std::uint32_t MODE_INTERRUPT = 0x1;

    // The other end of the line: gets the byte sent (0xFF when receiving only) and returns
    // the byte it sends back.
    using Peer = std::function<std::uint8_t(std::uint8_t sent)>;

    Sio(bus::Clock& clock, InterruptInputs& interrupts);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;
    void setPeer(Peer peer) { peer_ = std::move(peer); }
    bus::Cycles transferCycles() const { return 8 * 2 * (bus::Cycles{sbrdr_} + 1); }

private:
    void start();

    bus::Clock& clock_;
    InterruptLine line_;
    bus::Event transfer_;
    std::uint8_t sent_ = 0;  // the byte the transfer in progress sends
    bool lsbFirst_ = false;
    Peer peer_;
    std::uint32_t siocon_ = 0;  // without START
    std::uint32_t siodat_ = 0;
    std::uint32_t sbrdr_ = 0;
    std::uint32_t itvcnt_ = 0;
    std::uint32_t dcntz_ = 0;
};

}  // namespace emu::soc
