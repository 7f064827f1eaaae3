// The system bus of the board: which memory or device answers at each address, with the
// width-independent wait states of each region, a fast path for plain memory, bus watches
// for debugging front ends, and the accesses of the other bus masters (DMA).
//
// An access to an address where nothing answers is refused (the CPU takes an abort) and
// reported to the `onUnanswered` listener with the address of the instruction that made
// it. On the real board such a read returns whatever floats on the data bus and a write
// vanishes; refusing them here turns a stray pointer into an immediate, located fault.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bus/register_block.h"
#include "cpu/bus.h"

namespace emu::bus {

// A wrong memory-map configuration (overlapping regions, a region outside the address space).
class MemoryMapError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct WaitStates {
    std::uint8_t nonSequential = 0;
    std::uint8_t sequential = 0;
};

enum class AccessType { Read, Write, Fetch };
std::string_view accessTypeName(AccessType type);  // "read", "write", "fetch"

// Address reported as the accessing instruction for accesses of the DMA masters.
inline constexpr std::uint32_t kMasterPc = 0xFFFFFFFF;

class MemoryMap final : public cpu::Bus {
public:
    enum class DeviceAccess { ReadWrite, ReadOnly, WriteOnly };

    struct Unanswered {
        AccessType type;
        std::uint32_t address;
        unsigned size;
        std::uint32_t pc;  // the accessing instruction (kMasterPc for DMA)
    };
    using WatchCallback = std::function<void(std::uint32_t address, unsigned size,
                                             std::uint32_t value, std::uint32_t pc)>;

    MemoryMap() = default;
    MemoryMap(const MemoryMap&) = delete;
    MemoryMap& operator=(const MemoryMap&) = delete;

    // Plain memory held by the caller. `writable` false: reads only; writes are accepted and
    // dropped (as a flash chip does outside its programming sequence) and reported to
    // `onIgnoredWrite`.
    void addMemory(std::string name, std::uint32_t base, std::span<std::uint8_t> storage,
                   bool writable, WaitStates waits);
    // A block of device registers at `base` (its span from RegisterBlock::span()).
    void addDevice(std::uint32_t base, RegisterBlock& block, WaitStates waits,
                   DeviceAccess access = DeviceAccess::ReadWrite);

    // --- the CPU's bus ---
    cpu::BusResult read(std::uint32_t address, unsigned size, cpu::AccessKind kind,
                        bool isFetch) override;
    cpu::BusResult write(std::uint32_t address, std::uint32_t value, unsigned size,
                         cpu::AccessKind kind) override;
    cpu::FastRegion fastRegion(std::uint32_t address) override;
    std::uint64_t fastRegionsGeneration() const override { return generation_; }
    cpu::SteadyRead steadyRead(std::uint32_t address, unsigned size) override;

    // --- other bus masters (no wait states; watched with pc = kMasterPc) ---
    bool masterRead(std::uint32_t address, unsigned size, std::uint32_t& value);
    bool masterWrite(std::uint32_t address, std::uint32_t value, unsigned size);
    // Host storage of [address, address + length) for a master to move data directly: plain
    // memory (writable for `forWrite`) that no watch touches; else nullptr.
    std::uint8_t* directMemory(std::uint32_t address, std::uint32_t length, bool forWrite);

    // --- debugger accesses: not watched, not reported; false where nothing answers ---
    bool peek(std::uint32_t address, unsigned size, std::uint32_t& value);
    bool poke(std::uint32_t address, std::uint32_t value, unsigned size);
    // Plain memory that the CPU's stores do not change (the flash).
    bool readOnlyMemory(std::uint32_t address) const;
    // Host storage of plain memory at [address, address + length), or nullptr.
    std::uint8_t* hostPointer(std::uint32_t address, std::uint32_t length);

    // Word fetches in [begin, end) are offered to `interceptor` first (the interrupt
    // controller's vectored mode at the IRQ vector); a value it returns is fed to the CPU
    // instead of memory.
    void setFetchInterceptor(
        std::uint32_t begin, std::uint32_t end,
        std::function<std::optional<std::uint32_t>(std::uint32_t)> interceptor);
    // Where the address of the instruction being executed comes from (the CPU).
    void setPcSource(std::function<std::uint32_t()> pcSource) { pcSource_ = std::move(pcSource); }
    void onUnanswered(std::function<void(const Unanswered&)> listener) {
        unanswered_ = std::move(listener);
    }
    void onIgnoredWrite(std::function<void(std::uint32_t address, std::uint32_t pc)> listener) {
        ignoredWrite_ = std::move(listener);
    }

    // Bus watches on [begin, end): called after every read (with the value read) or write
    // (with the value written) of the CPU or a DMA master that touches the range. The fast
    // path is off inside watched ranges while the watch exists.
    int watchReads(std::uint32_t begin, std::uint32_t end, WatchCallback callback);
    int watchWrites(std::uint32_t begin, std::uint32_t end, WatchCallback callback);
    void removeWatch(int id);

    // Name of what answers at `address` ("SDRAM", "UART0", ...), or empty.
    std::string_view regionName(std::uint32_t address) const;

private:
    struct Region {
        std::uint32_t base = 0;
        std::uint64_t end = 0;  // one past the last byte
        std::string name;
        std::uint8_t* host = nullptr;  // plain memory
        bool writable = false;
        RegisterBlock* block = nullptr;  // device
        DeviceAccess access = DeviceAccess::ReadWrite;
        WaitStates waits;
    };
    struct Watch {
        int id;
        bool writes;
        std::uint32_t begin;
        std::uint32_t end;
        WatchCallback callback;
    };

    void insert(Region region);
    Region* find(std::uint32_t address);
    // With its own cache of the last region found (the DMA masters keep theirs, so that
    // they and the CPU do not evict each other's).
    Region* find(std::uint32_t address, Region*& last);
    const Region* find(std::uint32_t address) const;
    std::uint32_t currentPc() const { return pcSource_ ? pcSource_() : 0; }
    void notifyWatches(bool writes, std::uint32_t address, unsigned size, std::uint32_t value,
                       std::uint32_t pc);
    // Raw access to the region; false when the region refuses it.
    static bool regionRead(Region& region, std::uint32_t address, unsigned size,
                           std::uint32_t& value);
    enum class WriteOutcome { Done, Ignored, Refused };
    static WriteOutcome regionWrite(Region& region, std::uint32_t address, std::uint32_t value,
                                    unsigned size);
    void reportUnanswered(AccessType type, std::uint32_t address, unsigned size, std::uint32_t pc);

    std::vector<Region> regions_;  // sorted by base, not overlapping
    Region* lastRegion_ = nullptr;
    Region* lastMasterRegion_ = nullptr;
    std::vector<Watch> watches_;
    int nextWatchId_ = 1;
    std::uint64_t generation_ = 1;
    std::function<std::optional<std::uint32_t>(std::uint32_t)> fetchInterceptor_;
    std::uint32_t interceptedBegin_ = 0;
    std::uint32_t interceptedEnd_ = 0;
    std::function<std::uint32_t()> pcSource_;
    std::function<void(const Unanswered&)> unanswered_;
    std::function<void(std::uint32_t, std::uint32_t)> ignoredWrite_;
};

}  // namespace emu::bus
