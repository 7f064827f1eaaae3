/*
 * Copies ELF segments, raw files and album bitmaps into the host buffer behind guest memory. Each
 * range goes through check() before its bytes are copied, and the copies then rely on that: they
 * subtract base_ from the guest address without testing bounds again. Accepted ranges collect in
 * placed_, so the order of loads matters: the later of two overlapping loads is the one refused.
 */
#include "board/loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "board/read_whole_file.h"

namespace emu::board {

namespace {

using album::hexAddress;

// At most `limit` bytes: nothing larger fits where it goes.
std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit) {
    // The error_code overloads return false instead of throwing, so a path that cannot be examined
    // also ends in a LoadError.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw LoadError(path, "no such file");
    if (std::filesystem::is_directory(path, error))
        throw LoadError(path, "is a directory, not a file");
    return readWholeFile<LoadError>(path, limit, hexAddress(limit) + " bytes, the size of SDRAM",
                                    "cannot open the file for reading");
}

}  // namespace

Loader::Placed Loader::check(std::uint32_t address, std::uint64_t length, const std::string& file,
                             const std::string& what, std::span<const Placed> others) const {
    // The sums are 64-bit because a range reaching the top of the address space ends at
    // 0x100000000, which would wrap to 0 in 32 bits and slip past the test against memoryEnd.
    const std::uint64_t end = std::uint64_t{address} + length;
    const std::uint64_t memoryEnd = std::uint64_t{base_} + memory_.size();
    const std::string extent = what + " at " + hexAddress(address) + ".." + hexAddress(end - 1);
    if (address < base_ || end > memoryEnd) {
        throw LoadError(file, extent + " lies outside SDRAM (" + hexAddress(base_) + ".." +
                                  hexAddress(memoryEnd - 1) + ")");
    }
    auto refuseOverlap = [&](const Placed& other) {
        // Ends are exclusive, so ranges may touch: one ending at 0x0C000100 does not collide with
        // one beginning there.
        if (address < other.end && other.begin < end) {
            throw LoadError(file, extent + " overlaps " + other.what + " at " +
                                      hexAddress(other.begin) + ".." + hexAddress(other.end - 1));
        }
    };
    for (const Placed& other : placed_) refuseOverlap(other);
    for (const Placed& other : others) refuseOverlap(other);
    return {address, end, file + (what.empty() ? "" : " (" + what + ")")};
}

void Loader::reserve(std::uint32_t address, std::uint64_t length, const std::string& file,
                     const std::string& what) {
    placed_.push_back(check(address, length, file, what, {}));
}

ElfFile Loader::loadElf(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw LoadError(path, "no such file");
    // Turns an ElfError into a LoadError, so callers handle one type. Only problem() is passed on,
    // because the LoadError constructor puts the path in front itself.
    ElfFile elf = [&] {
        try {
            return ElfFile::load(path);
        } catch (const ElfError& e) {
            throw LoadError(path, e.problem());
        }
    }();
    loadElf(elf);
    return elf;
}

void Loader::loadElf(const ElfFile& elf) {
    if (elf.segments().empty()) throw LoadError(elf.path(), "has no loadable segment");
    unsigned index = 0;
    // All segments are reserved before any is copied, so a refused one leaves memory untouched.
    // Each reservation also sees the earlier ones, which keeps segments of the same image from
    // overlapping.
    for (const ElfSegment& segment : elf.segments()) {
        reserve(segment.physicalAddress, segment.memorySize, elf.path(),
                "segment " + std::to_string(index++));
    }
    for (const ElfSegment& segment : elf.segments()) {
        std::uint8_t* target = memory_.data() + (segment.physicalAddress - base_);
        std::copy(segment.data.begin(), segment.data.end(), target);
        std::fill(target + segment.data.size(), target + segment.memorySize, std::uint8_t{0});
    }
}

void Loader::loadRaw(const std::string& path, std::uint32_t address) {
    const std::vector<std::uint8_t> bytes = readFile(path, memory_.size());
    if (bytes.empty()) throw LoadError(path, "is empty");
    reserve(address, bytes.size(), path, "contents");
    std::copy(bytes.begin(), bytes.end(), memory_.data() + (address - base_));
}

std::optional<std::string> Loader::loadAlbum(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(directory, error)) throw LoadError(directory, "is not a directory");
    const std::string manifest = (fs::path(directory) / "album.txt").string();
    const std::vector<std::uint8_t> text = readFile(manifest, memory_.size());
    std::vector<album::ManifestEntry> entries;
    try {
        entries = album::parseManifest(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    } catch (const album::ManifestError& e) {
        // The line number joins the file part, so the message starts like "album.txt:3: ".
        throw LoadError(manifest + ":" + std::to_string(e.line()), e.what());
    }

    // Everything is checked before the first byte is written: a refused album leaves the
    // memory as it was. The stacks and the handler-address table count as placed already.
    std::vector<Placed> checked;
    // These regions go into the local list only, so they restrict the album's bitmaps but not ELF
    // images or raw files.
    for (const album::Region& region : album::kReserved) {
        checked.push_back({region.begin, region.end, std::string(region.what)});
    }
    // Each entry adds one element to both checked and files, so files[i] belongs to
    // checked[reservedCount + i]; with three reserved regions, the first bitmap's range is
    // checked[3].
    const std::size_t reservedCount = checked.size();
    std::vector<std::vector<std::uint8_t>> files;
    std::vector<bool> filled(album::kSlots.size(), false);
    for (const album::ManifestEntry& entry : entries) {
        const std::string file = (fs::path(directory) / entry.file).string();
        std::vector<std::uint8_t> bytes = readFile(file, memory_.size());
        const album::Slot* slot = album::slotAt(entry.address);
        const std::string what =
            slot != nullptr ? album::describe(*slot) : "bitmap at " + hexAddress(entry.address);
        // A bitmap at a slot's address is checked against that slot's size; anywhere else no size
        // is demanded.
        const album::BitmapCheck bitmap =
            album::checkBitmap(bytes, slot != nullptr ? std::optional(slot->size) : std::nullopt);
        if (!bitmap.header) throw LoadError(file, what + ": " + bitmap.problem);
        // Passing the list built so far makes a bitmap collide with the reserved regions and with
        // earlier entries of the same manifest, none of which are in placed_ yet.
        checked.push_back(check(entry.address, bytes.size(), file,
                                slot != nullptr ? album::slotName(*slot) : "bitmap", checked));
        // The slot pointer must point into kSlots, since its distance from the start is the index.
        if (slot != nullptr) filled[static_cast<std::size_t>(slot - album::kSlots.data())] = true;
        files.push_back(std::move(bytes));
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        const Placed& place = checked[reservedCount + i];
        std::copy(files[i].begin(), files[i].end(), memory_.data() + (place.begin - base_));
        // Only the bitmaps move on to placed_; the reserved regions are dropped with the local
        // list.
        placed_.push_back(place);
    }

    std::string empty;
    std::size_t emptyCount = 0;
    for (std::size_t i = 0; i < album::kSlots.size(); ++i) {
        if (filled[i]) continue;
        empty += (emptyCount++ == 0 ? "" : ", ") + album::describe(album::kSlots[i]);
    }
    // Empty slots do not fail the load; they only produce the returned warning.
    if (emptyCount == 0) return std::nullopt;
    return manifest + ": " + std::to_string(emptyCount) + " of the album's " +
           std::to_string(album::kSlots.size()) + " slots " + (emptyCount == 1 ? "is" : "are") +
           " empty and will show black: " + empty;
}

}  // namespace emu::board
