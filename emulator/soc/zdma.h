// S3C44B0X general DMA controllers ZDMA0/ZDMA1 (base 0x01E80000, ZDMA1 at +0x20): ZDCON,
// ZDISRC, ZDIDES, ZDICNT (initial values) and ZDCSRC, ZDCDES, ZDCCNT (current values),
// as used for software-started memory-to-memory transfers.
//
// A transfer starts with ZDCON's CMD = 01 while ZDICNT.EN is set (in either order): the
// current registers take the initial ones and ZDCCNT's byte count [19:0] runs down by the
// unit size (byte, half-word or word from ZDISRC[31:30]) once every CYCLES_PER_UNIT MCLK
// cycles. Each unit is read from the source and then written to the destination, in order,
// so overlapping areas behave as the hardware's sequential transfer does; the data moves
// as board time passes (caught up whenever the current registers are read and at the end).
// Addresses (bits 27..0) step by the unit size: direction 01 increments, 10 decrements,
// 11 (and the reserved 00) keeps them fixed. At terminal count: ZDCON's status reads 10,
// ZDCCNT reads 0, interrupt ZDMA0 (INTPND 19) / ZDMA1 (18) if INTS = 11 (INTS = 10: after
// every unit), and EN clears unless auto-reload (ZDICNT[21]) restarts the transfer.
//
// How unclear documentation was read: the status field STE sits at ZDCON[5:4] (00 ready,
// 01 busy, 10 terminal count). CMD 10 pauses (a later 01 resumes), 11 cancels. The count is
// in bytes; a remainder below the unit size is not transferred. CYCLES_PER_UNIT = 4: one
// read and one write bus cycle of two MCLK each.
// Not modelled: external and peripheral request sources (QSC/QDS), on-the-fly mode (treated
// as unit transfers), 4-word block bursts (moved unit by unit), ZDIDES's OPT field, bus
// arbitration with the CPU and the LCD DMA.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"
#include "soc/memory_port.h"

namespace emu::soc {

class Zdma : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01E80000;
    static constexpr std::uint32_t ZDMA1_OFFSET = 0x20;

    static constexpr std::uint32_t ZDCON = 0x00;
    static constexpr std::uint32_t ZDISRC = 0x04;
    static constexpr std::uint32_t ZDIDES = 0x08;
    static constexpr std::uint32_t ZDICNT = 0x0C;
    static constexpr std::uint32_t ZDCSRC = 0x10;
    static constexpr std::uint32_t ZDCDES = 0x14;
    static constexpr std::uint32_t ZDCCNT = 0x18;

    // ZDCON fields.
    static constexpr std::uint32_t CMD_MASK = 0x3;
    static constexpr std::uint32_t CMD_START = 0x1;
    static constexpr std::uint32_t CMD_PAUSE = 0x2;
    static constexpr std::uint32_t CMD_CANCEL = 0x3;
    static constexpr std::uint32_t QDS_MASK = 0x3u << 2;
    static constexpr unsigned STE_SHIFT = 4;
    static constexpr std::uint32_t STE_READY = 0x0;
    static constexpr std::uint32_t STE_BUSY = 0x1;
    static constexpr std::uint32_t STE_TERMINAL_COUNT = 0x2;
    // ZDISRC / ZDIDES fields.
    static constexpr unsigned DATA_SIZE_SHIFT = 30;  // ZDISRC: 00 byte, 01 half, 10 word
    static constexpr unsigned DIRECTION_SHIFT = 28;  // 01 increment, 10 decrement, 11 fixed
    static constexpr std::uint32_t DIRECTION_INCREMENT = 0x1;
    static constexpr std::uint32_t DIRECTION_DECREMENT = 0x2;
    static constexpr std::uint32_t ADDRESS_MASK = 0x0FFFFFFF;
    // ZDICNT fields.
    static constexpr unsigned TRANSFER_MODE_SHIFT = 26;  // 01 unit, 10 block, 11 on the fly
    static constexpr std::uint32_t TRANSFER_MODE_ON_THE_FLY = 0x3;
    static constexpr unsigned INTS_SHIFT = 22;
    static constexpr std::uint32_t INTS_EVERY_UNIT = 0x2;
    static constexpr std::uint32_t INTS_TERMINAL_COUNT = 0x3;
    static constexpr std::uint32_t AUTO_RELOAD = 1u << 21;
    static constexpr std::uint32_t ENABLE = 1u << 20;
    static constexpr std::uint32_t COUNT_MASK = 0xFFFFF;

    static constexpr bus::Cycles CYCLES_PER_UNIT = 4;

    Zdma(bus::Clock& clock, InterruptInputs& interrupts, MemoryPort& memory, unsigned index);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    bool busy() const { return running_; }

protected:
    // For the bridge DMA (soc/bdma.h), which has the same registers and engine: the prefix
    // of its name and its registers' names ("ZD", "BD"), its index and its interrupt source.
    Zdma(bus::Clock& clock, InterruptInputs& interrupts, MemoryPort& memory,
         std::string_view prefix, unsigned index, unsigned interruptSource);

private:
    // A write of ZDCON: its command.
    void command(std::uint32_t value);
    unsigned unitSize() const;
    void tryStart();
    void resume();
    // Moves every unit that board time has reached.
    void catchUp();
    void transferUnit();
    // Moves `units` units at once through host memory when both areas allow it (see
    // MemoryPort::directMemory), unit by unit in the same order; false when they do not.
    bool transferDirectly(std::uint32_t units);
    void scheduleNext();
    void onEvent();
    void finish();
    static std::uint32_t step(std::uint32_t reg, unsigned size);
    // `reg` after `units` steps, as one.
    static std::uint32_t advance(std::uint32_t reg, unsigned size, std::uint32_t units);

    bus::Clock& clock_;
    InterruptLine line_;
    MemoryPort& memory_;
    bus::Event event_;
    std::uint32_t zdcon_ = 0;  // QDS only; CMD reads 0, STE in status_
    std::uint32_t status_ = STE_READY;
    std::uint32_t isrc_ = 0, ides_ = 0, icnt_ = 0;
    std::uint32_t csrc_ = 0, cdes_ = 0, ccnt_ = 0;
    bool startRequested_ = false;
    bool running_ = false;
    bool paused_ = false;
    std::uint32_t unitsTotal_ = 0;
    std::uint32_t unitsDone_ = 0;
    std::uint32_t unitsAtSegmentStart_ = 0;
    bus::Cycles segmentStart_ = 0;
};

}  // namespace emu::soc
