// A bus for the CPU tests and benchmark: flat RAM from address 0, optionally offered as a fast
// region, configurable wait states, address ranges that abort, a device window whose
// accesses go to a callback, and a log of slow-path accesses (with what the CPU showed at
// each, where `annotate` is set).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "cpu/bus.h"

namespace emu::cpu::test {

struct BusAccess {
    std::uint32_t address;
    std::uint32_t value;
    unsigned size;
    AccessKind kind;
    bool write;
    bool fetch;
    // What `annotate` recorded of the CPU at the access.
    std::uint64_t cycle = 0;
    std::uint64_t instructions = 0;
    std::uint32_t instruction = 0;  // the address of the instruction making it
};

class TestBus : public Bus {
public:
    explicit TestBus(std::uint32_t size = 0x20000) : memory(size, 0) {}

    BusResult read(std::uint32_t address, unsigned size, AccessKind kind, bool isFetch) override {
        if (logAccesses) record({address, 0, size, kind, false, isFetch});
        if (inDevice(address)) {
            const std::uint32_t value = device(address, 0, size, false);
            if (logAccesses) log.back().value = value;
            return {value, waitStates, true};
        }
        if (aborts(address)) return {0, waitStates, false};
        if (std::uint64_t{address} + size > memory.size()) return {0, waitStates, false};
        std::uint32_t value = 0;
        std::memcpy(&value, &memory[address], size);
        if (logAccesses) log.back().value = value;
        return {value, waitStates, true};
    }

    BusResult write(std::uint32_t address, std::uint32_t value, unsigned size,
                    AccessKind kind) override {
        if (logAccesses) record({address, value, size, kind, true, false});
        if (inDevice(address)) {
            device(address, value, size, true);
            return {0, waitStates, true};
        }
        if (aborts(address) || std::uint64_t{address} + size > memory.size()) {
            return {0, waitStates, false};
        }
        std::memcpy(&memory[address], &value, size);
        return {0, waitStates, true};
    }

    FastRegion fastRegion(std::uint32_t address) override {
        const auto end = std::min(static_cast<std::uint32_t>(memory.size()), fastEnd);
        if (!fast || address >= end || abortBegin < abortEnd) return {};
        return {memory.data(), 0, end, fastWritable, fastWaitN, fastWaitS};
    }
    std::uint64_t fastRegionsGeneration() const override { return generation; }
    SteadyRead steadyRead(std::uint32_t address, unsigned size) override {
        return steady && inDevice(address) ? steady(address, size) : SteadyRead{};
    }

    void write32(std::uint32_t address, std::uint32_t value) {
        std::memcpy(&memory[address], &value, 4);
    }
    void write16(std::uint32_t address, std::uint16_t value) {
        std::memcpy(&memory[address], &value, 2);
    }
    std::uint32_t read32(std::uint32_t address) const {
        std::uint32_t value;
        std::memcpy(&value, &memory[address], 4);
        return value;
    }
    // Writes consecutive ARM words (or Thumb halfwords) from `address`.
    void program(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        for (std::uint32_t w : words) {
            write32(address, w);
            address += 4;
        }
    }
    void programThumb(std::uint32_t address, const std::vector<std::uint16_t>& halves) {
        for (std::uint16_t h : halves) {
            write16(address, h);
            address += 2;
        }
    }

    bool aborts(std::uint32_t address) const { return address >= abortBegin && address < abortEnd; }
    bool inDevice(std::uint32_t address) const {
        return device && address >= deviceBase && address - deviceBase < kDeviceSize;
    }
    void record(BusAccess access) {
        if (annotate) annotate(access);
        log.push_back(access);
    }

    std::vector<std::uint8_t> memory;
    bool fast = false;            // offer the whole RAM as a fast region
    bool fastWritable = true;     // for stores too (else they take the slow path)
    std::uint32_t fastEnd = ~0u;  // the fast region ends here (or with the RAM)
    std::uint8_t fastWaitN = 0;   // its wait states
    std::uint8_t fastWaitS = 0;
    std::uint32_t waitStates = 0;  // of every slow-path access
    std::uint32_t abortBegin = 0;  // accesses in [abortBegin, abortEnd) fail
    std::uint32_t abortEnd = 0;
    std::uint64_t generation = 0;
    bool logAccesses = false;
    std::vector<BusAccess> log;
    // Accesses to [deviceBase, deviceBase + kDeviceSize), never part of a fast region, call
    // device(address, value, size, write) instead of reaching memory; a read returns its
    // result. The window lies beyond the RAM unless deviceBase says otherwise.
    static constexpr std::uint32_t kDeviceSize = 0x100;
    std::uint32_t deviceBase = 0xF0000000;
    std::function<std::uint32_t(std::uint32_t address, std::uint32_t value, unsigned size,
                                bool write)>
        device;
    // What a read in the device window would give, known ahead (Bus::steadyRead); unset: never.
    std::function<SteadyRead(std::uint32_t address, unsigned size)> steady;
    std::function<void(BusAccess&)> annotate;  // fills in the CPU's side of a logged access
};

}  // namespace emu::cpu::test
