/*
 * Routes reads, writes and fetches to the region that holds the address, either host memory or a
 * device's register block. The regions are kept sorted by base and never overlap, so a binary
 * search finds the one candidate, and the last hit is remembered. CPU accesses and those of other
 * bus masters share regionRead and regionWrite, then report unanswered accesses and call the
 * watches; peek and poke do neither. Fast regions, steady reads and direct pointers let a caller
 * go around this path, so they are withheld wherever a watch would miss an access.
 */
#include "bus/memory_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/hex.h"

namespace emu::bus {

std::string_view accessTypeName(AccessType type) {
    switch (type) {
        case AccessType::Read:
            return "read";
        case AccessType::Write:
            return "write";
        case AccessType::Fetch:
            return "fetch";
    }
    return "access";
}

void MemoryMap::insert(Region region) {
    // The end is exclusive and 64 bits wide, so a region may reach the very top: base 0xFFFF0000
    // with 0x10000 bytes ends at exactly 2^32. An empty region is refused as well.
    if (region.end <= region.base || region.end > (std::uint64_t{1} << 32)) {
        throw MemoryMapError("region " + region.name + " at " + hex(region.base) +
                             " does not fit the address space");
    }
    for (const Region& other : regions_) {
        // Two half-open ranges overlap when each begins before the other ends; regions that merely
        // touch are accepted.
        if (region.base < other.end && other.base < region.end) {
            throw MemoryMapError("region " + region.name + " at " + hex(region.base) +
                                 " overlaps " + other.name + " at " + hex(other.base));
        }
    }
    // Inserting in front of the first larger base keeps the vector sorted, which both find
    // functions depend on.
    auto position =
        std::upper_bound(regions_.begin(), regions_.end(), region.base,
                         [](std::uint32_t base, const Region& r) { return base < r.base; });
    regions_.insert(position, std::move(region));
    // The insertion may move the regions in memory, so the remembered pointers must be dropped.
    lastRegion_ = nullptr;
    lastMasterRegion_ = nullptr;
    // Counted up at each change that can alter what fastRegion returns: a new region, the fetch
    // interceptor or a watch.
    ++generation_;
}

void MemoryMap::addMemory(std::string name, std::uint32_t base, std::span<std::uint8_t> storage,
                          bool writable, WaitStates waits) {
    Region region;
    region.base = base;
    region.end = std::uint64_t{base} + storage.size();
    region.name = std::move(name);
    region.host = storage.data();
    region.writable = writable;
    region.waits = waits;
    insert(std::move(region));
}

void MemoryMap::addDevice(std::uint32_t base, RegisterBlock& block, WaitStates waits,
                          DeviceAccess access) {
    Region region;
    region.base = base;
    // Widened before adding, so that a block at the top of the address space does not wrap to a
    // small end.
    region.end = std::uint64_t{base} + block.span();
    region.name = std::string(block.name());
    region.block = &block;
    region.access = access;
    region.waits = waits;
    insert(std::move(region));
}

MemoryMap::Region* MemoryMap::find(std::uint32_t address) {
    return find(address, lastRegion_);
}

// The caller chooses which remembered region is tried first and updated. A miss leaves it as it
// was, since an unmapped address says nothing about the next access.
MemoryMap::Region* MemoryMap::find(std::uint32_t address, Region*& last) {
    if (last != nullptr && address >= last->base && address < last->end) return last;
    auto it = std::upper_bound(regions_.begin(), regions_.end(), address,
                               [](std::uint32_t a, const Region& r) { return a < r.base; });
    if (it == regions_.begin()) return nullptr;
    // The region before the first larger base is the only one that can hold the address. With a
    // 4-byte block at 0x02140000, address 0x02140004 steps back to that block, equals its end and
    // so finds nothing.
    --it;
    if (address >= it->end) return nullptr;
    last = &*it;
    return last;
}

// The same search without the remembered region, which a const method cannot update.
const MemoryMap::Region* MemoryMap::find(std::uint32_t address) const {
    auto it = std::upper_bound(regions_.begin(), regions_.end(), address,
                               [](std::uint32_t a, const Region& r) { return a < r.base; });
    if (it == regions_.begin()) return nullptr;
    --it;
    return address < it->end ? &*it : nullptr;
}

// The view points into the region's own name, so it should not be kept across the adding of
// another region. An unmapped address gives an empty view.
std::string_view MemoryMap::regionName(std::uint32_t address) const {
    const Region* region = find(address);
    return region != nullptr ? std::string_view(region->name) : std::string_view();
}

bool MemoryMap::regionRead(Region& region, std::uint32_t address, unsigned size,
                           std::uint32_t& value) {
    // The whole access has to lie inside one region: 4 bytes at 0x02140002 in a region ending at
    // 0x02140004 are refused, even if another region follows directly.
    if (std::uint64_t{address} + size > region.end) return false;
    if (region.host != nullptr) {
        // Only `size` bytes are copied, so clearing first zero-extends the result: a byte 0xAB
        // reads as 0x000000AB.
        value = 0;
        std::memcpy(&value, region.host + (address - region.base), size);  // little-endian host
        return true;
    }
    if (region.access == DeviceAccess::WriteOnly) return false;
    value = region.block->read(address - region.base, size);
    return true;
}

MemoryMap::WriteOutcome MemoryMap::regionWrite(Region& region, std::uint32_t address,
                                               std::uint32_t value, unsigned size) {
    if (std::uint64_t{address} + size > region.end) return WriteOutcome::Refused;
    if (region.host != nullptr) {
        // Ignored differs from Refused: the memory answers the access but keeps its content.
        if (!region.writable) return WriteOutcome::Ignored;
        std::memcpy(region.host + (address - region.base), &value, size);
        return WriteOutcome::Done;
    }
    if (region.access == DeviceAccess::ReadOnly) return WriteOutcome::Refused;
    region.block->write(address - region.base, value, size);
    return WriteOutcome::Done;
}

void MemoryMap::reportUnanswered(AccessType type, std::uint32_t address, unsigned size,
                                 std::uint32_t pc) {
    if (unanswered_) unanswered_(Unanswered{type, address, size, pc});
}

void MemoryMap::notifyWatches(bool writes, std::uint32_t address, unsigned size,
                              std::uint32_t value, std::uint32_t pc) {
    // Callbacks may add or remove watches: iterate over a snapshot of the ids.
    std::vector<int> hits;
    for (const Watch& watch : watches_) {
        // One shared byte is enough: a 4-byte access at 0x1000 hits a watch on 0x1003 alone.
        if (watch.writes == writes && address < watch.end &&
            std::uint64_t{address} + size > watch.begin) {
            hits.push_back(watch.id);
        }
    }
    for (int id : hits) {
        // Looked up again for each call, since an earlier callback may have removed this watch.
        // Ids are handed out in rising order, so a stale one does not match a newer watch. A watch
        // added by a callback is not called for this access.
        auto it = std::find_if(watches_.begin(), watches_.end(),
                               [id](const Watch& w) { return w.id == id; });
        if (it == watches_.end()) continue;
        WatchCallback callback = it->callback;  // copy: the callback may remove its own watch
        callback(address, size, value, pc);
    }
}

cpu::BusResult MemoryMap::read(std::uint32_t address, unsigned size, cpu::AccessKind kind,
                               bool isFetch) {
    Region* region = find(address);
    // The interceptor is asked before the region, so it can supply an opcode even where nothing is
    // mapped; the wait states are then the default ones. When it returns nothing, the fetch goes
    // on as usual.
    if (isFetch && fetchInterceptor_ && address >= interceptedBegin_ && address < interceptedEnd_) {
        if (std::optional<std::uint32_t> opcode = fetchInterceptor_(address)) {
            const WaitStates waits = region != nullptr ? region->waits : WaitStates{};
            return {*opcode,
                    kind == cpu::AccessKind::Sequential ? waits.sequential : waits.nonSequential,
                    true};
        }
    }
    std::uint32_t value = 0;
    if (region == nullptr || !regionRead(*region, address, size, value)) {
        // A failed fetch is reported with its own address as the pc.
        reportUnanswered(isFetch ? AccessType::Fetch : AccessType::Read, address, size,
                         isFetch ? address : currentPc());
        return {0, 0, false};
    }
    // Fetches do not trigger read watches. The call comes after the read because the callback is
    // given the value.
    if (!watches_.empty() && !isFetch) notifyWatches(false, address, size, value, currentPc());
    return {value,
            kind == cpu::AccessKind::Sequential ? region->waits.sequential
                                                : region->waits.nonSequential,
            true};
}

cpu::BusResult MemoryMap::write(std::uint32_t address, std::uint32_t value, unsigned size,
                                cpu::AccessKind kind) {
    Region* region = find(address);
    const WriteOutcome outcome =
        region != nullptr ? regionWrite(*region, address, value, size) : WriteOutcome::Refused;
    if (outcome == WriteOutcome::Refused) {
        reportUnanswered(AccessType::Write, address, size, currentPc());
        return {0, 0, false};
    }
    // A write to read-only memory still counts as answered: the listener hears of it, the watches
    // are called and the region's wait states apply.
    if (outcome == WriteOutcome::Ignored && ignoredWrite_) ignoredWrite_(address, currentPc());
    if (!watches_.empty()) notifyWatches(true, address, size, value, currentPc());
    return {0,
            kind == cpu::AccessKind::Sequential ? region->waits.sequential
                                                : region->waits.nonSequential,
            true};
}

// Describes a stretch of host memory around the address that can be used without coming back here.
// Anything else, including a device or an address that is itself watched or intercepted, gives an
// empty result.
cpu::FastRegion MemoryMap::fastRegion(std::uint32_t address) {
    const Region* region = find(address);
    if (region == nullptr || region->host == nullptr) return {};
    // The window around `address` that no watch and no intercepted vector touches.
    std::uint64_t low = region->base;
    std::uint64_t high = region->end;
    // Cuts one excluded range off the window, on whichever side of the address it lies; false
    // means the address is inside it. In a region 0x1000 to 0x2000 with a watch on 0x1800 to
    // 0x1804, address 0x1900 gives low 0x1804 and size 0x7FC.
    auto exclude = [&](std::uint64_t begin, std::uint64_t end) {
        if (end <= begin) return true;
        if (address >= begin && address < end) return false;
        if (end <= address) low = std::max(low, end);
        if (begin > address) high = std::min(high, begin);
        return true;
    };
    if (fetchInterceptor_ && !exclude(interceptedBegin_, interceptedEnd_)) return {};
    // Read and write watches both narrow the window, since one region serves both kinds of access.
    for (const Watch& watch : watches_) {
        if (!exclude(watch.begin, watch.end)) return {};
    }
    cpu::FastRegion fast;
    // Host pointer and base move up together, so they still name the same byte when low was
    // raised.
    fast.host = region->host + (low - region->base);
    fast.base = static_cast<std::uint32_t>(low);
    fast.size = static_cast<std::uint32_t>(high - low);
    fast.writable = region->writable;
    fast.waitN = region->waits.nonSequential;
    fast.waitS = region->waits.sequential;
    return fast;
}

cpu::SteadyRead MemoryMap::steadyRead(std::uint32_t address, unsigned size) {
    Region* region = find(address);
    if (region == nullptr || std::uint64_t{address} + size > region->end) return {};
    // A watched read is seen by its watch: it must happen.
    for (const Watch& watch : watches_) {
        // Write watches do not matter here, as a read would not trigger them.
        if (!watch.writes && address < watch.end && std::uint64_t{address} + size > watch.begin) {
            return {};
        }
    }
    if (region->host != nullptr) {
        // Plain memory changes only by writes (of the CPU or, in events, of DMA).
        cpu::SteadyRead steady;
        steady.known = true;
        std::memcpy(&steady.value, region->host + (address - region->base), size);
        // Memory has no time at which its content changes by itself, so no limit is given; a
        // device block works out its own answer below.
        steady.until = std::numeric_limits<std::uint64_t>::max();
        return steady;
    }
    if (region->access == DeviceAccess::WriteOnly) return {};
    return region->block->steadyRead(address - region->base, size);
}

std::uint8_t* MemoryMap::directMemory(std::uint32_t address, std::uint32_t length, bool forWrite) {
    // Other masters have a remembered region of their own, so a transfer running between CPU
    // accesses does not keep displacing the CPU's.
    Region* region = find(address, lastMasterRegion_);
    if (region == nullptr || region->host == nullptr || (forWrite && !region->writable) ||
        std::uint64_t{address} + length > region->end) {
        return nullptr;
    }
    // A watch of either kind anywhere in the range refuses the pointer, because accesses through
    // it would not reach notifyWatches.
    for (const Watch& watch : watches_) {
        if (address < watch.end && std::uint64_t{address} + length > watch.begin) return nullptr;
    }
    return region->host + (address - region->base);
}

// Like the CPU's read, but with kMasterPc in place of a program counter, and without wait states
// or interception.
bool MemoryMap::masterRead(std::uint32_t address, unsigned size, std::uint32_t& value) {
    Region* region = find(address, lastMasterRegion_);
    if (region == nullptr || !regionRead(*region, address, size, value)) {
        reportUnanswered(AccessType::Read, address, size, kMasterPc);
        return false;
    }
    if (!watches_.empty()) notifyWatches(false, address, size, value, kMasterPc);
    return true;
}

bool MemoryMap::masterWrite(std::uint32_t address, std::uint32_t value, unsigned size) {
    Region* region = find(address, lastMasterRegion_);
    const WriteOutcome outcome =
        region != nullptr ? regionWrite(*region, address, value, size) : WriteOutcome::Refused;
    if (outcome == WriteOutcome::Refused) {
        reportUnanswered(AccessType::Write, address, size, kMasterPc);
        return false;
    }
    if (outcome == WriteOutcome::Ignored && ignoredWrite_) ignoredWrite_(address, kMasterPc);
    if (!watches_.empty()) notifyWatches(true, address, size, value, kMasterPc);
    return true;
}

bool MemoryMap::peek(std::uint32_t address, unsigned size, std::uint32_t& value) {
    Region* region = find(address);
    // A device register is read through its block just as for the CPU, so whatever that read does
    // to the device happens here too.
    return region != nullptr && regionRead(*region, address, size, value);
}

bool MemoryMap::poke(std::uint32_t address, std::uint32_t value, unsigned size) {
    Region* region = find(address);
    if (region == nullptr) return false;
    if (region->host != nullptr && !region->writable) {
        // A debugger may patch read-only memory (e.g. breakpoints written into flash).
        if (std::uint64_t{address} + size > region->end) return false;
        std::memcpy(region->host + (address - region->base), &value, size);
        return true;
    }
    // Read-only memory was dealt with above, so what fails here is an access past the region's end
    // or one to a read-only device.
    return regionWrite(*region, address, value, size) == WriteOutcome::Done;
}

bool MemoryMap::readOnlyMemory(std::uint32_t address) const {
    const Region* region = find(address);
    return region != nullptr && region->host != nullptr && !region->writable;
}

// Unlike directMemory, this checks neither watches nor whether the memory is writable, and it uses
// the CPU's remembered region.
std::uint8_t* MemoryMap::hostPointer(std::uint32_t address, std::uint32_t length) {
    Region* region = find(address);
    if (region == nullptr || region->host == nullptr) return nullptr;
    if (std::uint64_t{address} + length > region->end) return nullptr;
    return region->host + (address - region->base);
}

void MemoryMap::setFetchInterceptor(
    std::uint32_t begin, std::uint32_t end,
    std::function<std::optional<std::uint32_t>(std::uint32_t)> interceptor) {
    // An empty function switches interception off, since both users of the range test the function
    // first.
    fetchInterceptor_ = std::move(interceptor);
    interceptedBegin_ = begin;
    interceptedEnd_ = end;
    ++generation_;
}

int MemoryMap::watchReads(std::uint32_t begin, std::uint32_t end, WatchCallback callback) {
    const int id = nextWatchId_++;
    watches_.push_back({id, false, begin, end, std::move(callback)});
    // Windows handed out by fastRegion earlier may cover the newly watched range, so the
    // generation has to move on.
    ++generation_;
    return id;
}

int MemoryMap::watchWrites(std::uint32_t begin, std::uint32_t end, WatchCallback callback) {
    const int id = nextWatchId_++;
    watches_.push_back({id, true, begin, end, std::move(callback)});
    ++generation_;
    return id;
}

void MemoryMap::removeWatch(int id) {
    // An unknown id removes nothing, though the generation still advances.
    std::erase_if(watches_, [id](const Watch& w) { return w.id == id; });
    ++generation_;
}

}  // namespace emu::bus
