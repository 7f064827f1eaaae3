// S3C44B0X bridge DMA controllers BDMA0/BDMA1 (base 0x01F80000, BDMA1 at +0x20): BDCON,
// BDISRC, BDIDES, BDICNT (initial values) and BDCSRC, BDCDES, BDCCNT (current values).
//
// The BDMA's registers have the ZDMA's layout (soc/zdma.h, whose header describes the
// fields), and software-started memory-to-memory transfers run the same way: started by
// BDCON's CMD = 01 with BDICNT.EN set, one unit every Zdma::CYCLES_PER_UNIT MCLK cycles, the
// status in BDCON[5:4], the interrupt BDMA0 (INTPND 17) / BDMA1 (16) per unit or at terminal
// count as BDICNT's INTS field says, auto-reload. The model is the ZDMA's engine under the
// BDMA's name and interrupt line.
// Not modelled: the peripheral request sources the BDMA exists for (UART0/1, SIO and IIS
// through BDICNT's QSC field and those devices' DMA modes): a transfer always runs as if
// requested by software, at once; the BDMA's bridge between the two buses (its accesses
// cost what the ZDMA's do).
#pragma once

#include "soc/zdma.h"

namespace emu::soc {

class Bdma : public Zdma {
public:
    static constexpr std::uint32_t BASE = 0x01F80000;
    static constexpr std::uint32_t BDMA1_OFFSET = 0x20;

    static constexpr std::uint32_t BDCON = ZDCON;
    static constexpr std::uint32_t BDISRC = ZDISRC;
    static constexpr std::uint32_t BDIDES = ZDIDES;
    static constexpr std::uint32_t BDICNT = ZDICNT;
    static constexpr std::uint32_t BDCSRC = ZDCSRC;
    static constexpr std::uint32_t BDCDES = ZDCDES;
    static constexpr std::uint32_t BDCCNT = ZDCCNT;

    // `index` 0 or 1.
    Bdma(bus::Clock& clock, InterruptInputs& interrupts, MemoryPort& memory, unsigned index);
};

}  // namespace emu::soc
