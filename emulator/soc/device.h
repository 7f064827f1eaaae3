// Common plumbing of the S3C44B0X device models: word-register dispatch with sub-word
// access and a logger for bad or unimplemented accesses (reported once per address and kind,
// never fatal). Their future is kept as named events on the board clock (bus::Event).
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
#include <string>
#include <string_view>
#include <utility>

#include "bus/clock.h"
#include "bus/register_block.h"
#include "common/state_archive.h"

namespace emu::soc {

// Receives one line of diagnostic text (no trailing newline).
using Logger = std::function<void(std::string_view message)>;

class Device : public bus::RegisterBlock {
public:
    Device(std::string name, std::uint32_t span) : name_(std::move(name)), span_(span) {}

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

protected:
    // Word-aligned register accesses (offset is a multiple of 4 and below span()).
    virtual std::uint32_t readRegister(std::uint32_t offset) = 0;
    virtual void writeRegister(std::uint32_t offset, std::uint32_t value) = 0;
    // What readRegister(offset) would return, for registers whose read has no side effect
    // (see bus::RegisterBlock::steadyRead); unknown by default.
    virtual cpu::SteadyRead steadyRegister(std::uint32_t offset) {
        (void)offset;
        return {};
    }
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
    std::string name_;
    std::uint32_t span_;
    Logger logger_;
    std::set<std::pair<std::uint32_t, std::string>> reported_;
};

}  // namespace emu::soc
