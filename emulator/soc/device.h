// Common plumbing of the S3C44B0X device models: a declarative register table that does the
// word-register dispatch (with sub-word access), and a logger for bad or unimplemented
// accesses (reported once per address and kind, never fatal). Their future is kept as named
// events on the board clock (bus::Event).
//
// Each device lists its registers in a table (setRegisters, from its constructor): the
// chip's name, offset, reset value, writable bits, how a write acts (Access), the bits the
// model stores without giving them an effect, and where the value lives: plain storage (a
// member the table reads and writes through the writable mask) and/or hooks for registers
// with side effects. The debugger (peek, without read side effects), the register reference
// and the register tests use the same table.
//
// Registers of this chip are 32-bit words. A byte or half-word read returns the addressed
// lane of the word (little-endian lanes); a byte or half-word write reaches the register as
// a word holding the value in its lane and zeros elsewhere, and is logged once, since the
// firmware is expected to write whole words.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/clock.h"
#include "bus/register_block.h"
#include "common/state_archive.h"

namespace emu::soc {

// Receives one line of diagnostic text (no trailing newline).
using Logger = std::function<void(std::string_view message)>;

class Device : public bus::RegisterBlock {
public:
    // What a write does to a register and what reading it back gives.
    enum class Access {
        Stored,           // the writable bits are kept and read back as written
        Computed,         // writes act, but a read shows state the device computes
        ReadOnly,         // writes are ignored (logged once)
        WriteOnly,        // writes act; reads give 0
        WriteOneToClear,  // each 1 written clears that bit
    };

    // One row of a device's register table.
    struct Register {
        std::string name;  // as the chip's documentation and the firmware spell it
        std::uint32_t offset = 0;
        unsigned width = 32;         // bits the register has (the bus still sees a word)
        std::uint32_t reset = 0;     // what a read gives after a reset
        std::uint32_t writable = 0;  // bits a write stores or acts on
        Access access = Access::Stored;
        // Bits the model keeps but gives no effect; a write moving one of them away from its
        // reset value is logged once.
        std::uint32_t unimplemented = 0;
        // Plain storage: a read gives it (unless `read`), a write (Stored, Computed) keeps
        // the writable bits or (WriteOneToClear) clears the bits written as 1.
        std::uint32_t* value = nullptr;
        std::function<std::uint32_t()> read = {};  // the value, in place of `value`
        // Runs after the storage is updated, with the whole value written.
        std::function<void(std::uint32_t written)> write = {};
        // The read has no side effect and its value holds until a write or an event (see
        // bus::RegisterBlock::steadyRead) ...
        bool steady = false;
        // ... or, for a value that changes with time, when it will change.
        std::function<cpu::SteadyRead()> steadyRead = {};
        // Set when reading has a side effect (clearing an error, popping a FIFO): the value
        // a read would give, without it.
        std::function<std::uint32_t()> peek = {};
    };

    Device(std::string name, std::uint32_t span) : name_(std::move(name)), span_(span) {}
    // The table's hooks capture the device: it stays where it was built.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::string_view name() const override { return name_; }
    std::uint32_t span() const override { return span_; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    // The lane of steadyRegister's word, as read() takes the lane of readRegister's.
    cpu::SteadyRead steadyRead(std::uint32_t offset, unsigned size) override;

    // Saves or restores the device's state for a board snapshot.
    virtual void state(StateArchive& archive) = 0;

    // Where diagnostics go; without one they go to stderr.
    void setLogger(Logger logger) { logger_ = std::move(logger); }

    // The register table, in offset order.
    std::span<const Register> registers() const { return registers_; }
    // The register at word offset `offset`, or nullptr.
    const Register* registerAt(std::uint32_t offset) const;
    // What a read of `reg` would give now, without its side effects (for debuggers).
    std::uint32_t peek(const Register& reg);

protected:
    // Installs the table (from the device's constructor). Throws std::logic_error for a row
    // outside the block, not word-aligned or at an offset already taken.
    void setRegisters(std::vector<Register> registers);

    // Word-aligned register accesses through the table (offset is a multiple of 4).
    std::uint32_t readRegister(std::uint32_t offset);
    void writeRegister(std::uint32_t offset, std::uint32_t value);
    cpu::SteadyRead steadyRegister(std::uint32_t offset);
    // A known value that holds until something writes it or an event changes it.
    static cpu::SteadyRead steady(std::uint32_t value, bus::Cycles until = ~bus::Cycles{0}) {
        return {true, value, until};
    }

    // Reports an access to an offset the model does not implement.
    void logUnmapped(std::uint32_t offset, bool isWrite);
    // Reports something the model does not model, once per (offset, what).
    void logOnce(std::uint32_t offset, std::string_view what);
    void log(std::string_view message) const;

private:
    static std::uint32_t value(const Register& reg);

    std::string name_;
    std::uint32_t span_;
    Logger logger_;
    std::set<std::pair<std::uint32_t, std::string>> reported_;
    std::vector<Register> registers_;
    std::vector<std::int16_t> rowAt_;  // row of each word offset, -1 for none
};

}  // namespace emu::soc
