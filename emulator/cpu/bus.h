// The CPU's view of the outside world: memory accesses with their sizes, their
// sequential/non-sequential kind and the wait states the system reports, plus a fast
// path to plain RAM. The core knows nothing else of the chip or the board.
#pragma once

#include <cstdint>

namespace emu::cpu {

// ARM7TDMI bus cycle kinds for a memory access.
enum class AccessKind : std::uint8_t {
    NonSequential,  // N cycle: a new address
    Sequential,     // S cycle: the address following the previous access
};

// Result of one access through the slow path.
struct BusResult {
    std::uint32_t value = 0;       // data read (zero-extended); ignored for writes
    std::uint32_t waitStates = 0;  // cycles the access adds beyond its own one
    bool ok = true;                // false: nothing answered, the CPU takes an abort
};

// A directly addressable range of host memory (SDRAM, flash) that the CPU may read, and
// write when `writable`, without calling the bus. Wait states are per access kind.
struct FastRegion {
    std::uint8_t* host = nullptr;  // host byte for guest address `base`; nullptr = none
    std::uint32_t base = 0;
    std::uint32_t size = 0;  // bytes; the region is [base, base + size)
    bool writable = false;
    std::uint8_t waitN = 0;  // wait states of a non-sequential access
    std::uint8_t waitS = 0;  // wait states of a sequential access
};

// What a read of an address would give, known without making the read (see Bus::steadyRead).
struct SteadyRead {
    bool known = false;       // false: the read has side effects, or nothing can be promised
    std::uint32_t value = 0;  // the value such a read returns (zero-extended)
    std::uint64_t until = 0;  // the first cycle at which the value may differ
};

class Bus {
public:
    virtual ~Bus() = default;

    // `size` is 1, 2 or 4; `address` is aligned to it by the CPU (the core applies the
    // ARM7TDMI's rotation of unaligned word loads itself). `isFetch` marks instruction fetches.
    virtual BusResult read(std::uint32_t address, unsigned size, AccessKind kind, bool isFetch) = 0;
    virtual BusResult write(std::uint32_t address, std::uint32_t value, unsigned size,
                            AccessKind kind) = 0;

    // The fast region containing `address`, or a region with host == nullptr. The CPU may
    // cache the answer until `fastRegionsGeneration()` changes (the bus bumps it whenever a
    // region appears, disappears or must be watched, e.g. for watchpoints or bus tracing).
    virtual FastRegion fastRegion(std::uint32_t address) {
        (void)address;
        return {};
    }
    virtual std::uint64_t fastRegionsGeneration() const { return 0; }

    // What a data read of `size` bytes at `address` would return now, without making it:
    // known only where such a read has no side effect and goes unwatched, and then valid for
    // reads before cycle `until` provided the CPU writes nothing outside plain memory and no
    // scheduled board event runs in between (the CPU's run limit stands for the next event).
    // The CPU uses it to prove that a loop polling the address only waits.
    virtual SteadyRead steadyRead(std::uint32_t address, unsigned size) {
        (void)address;
        (void)size;
        return {};
    }
};

}  // namespace emu::cpu
