#include "board/loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace emu::board {

namespace {

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw LoadError(path, "no such file");
    if (std::filesystem::is_directory(path, error))
        throw LoadError(path, "is a directory, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError(path, "cannot open the file for reading");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) throw LoadError(path, "cannot read the file");
    return bytes;
}

}  // namespace

void Loader::reserve(std::uint32_t address, std::uint64_t length, const std::string& file,
                     const std::string& what) {
    const std::uint64_t end = std::uint64_t{address} + length;
    const std::uint64_t memoryEnd = std::uint64_t{base_} + memory_.size();
    if (address < base_ || end > memoryEnd) {
        throw LoadError(file, what + " at " + hex(address) + ".." + hex(end - 1) +
                                  " lies outside SDRAM (" + hex(base_) + ".." + hex(memoryEnd - 1) +
                                  ")");
    }
    for (const Placed& other : placed_) {
        if (address < other.end && other.begin < end) {
            throw LoadError(file, what + " at " + hex(address) + ".." + hex(end - 1) +
                                      " overlaps " + other.what + " at " + hex(other.begin) + ".." +
                                      hex(other.end - 1));
        }
    }
    placed_.push_back({address, end, file + (what.empty() ? "" : " (" + what + ")")});
}

ElfFile Loader::loadElf(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw LoadError(path, "no such file");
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
    const std::vector<std::uint8_t> bytes = readFile(path);
    if (bytes.empty()) throw LoadError(path, "is empty");
    reserve(address, bytes.size(), path, "contents");
    std::copy(bytes.begin(), bytes.end(), memory_.data() + (address - base_));
}

void Loader::loadAlbum(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(directory, error)) throw LoadError(directory, "is not a directory");
    const std::string manifest = (fs::path(directory) / "album.txt").string();
    const std::vector<std::uint8_t> bytes = readFile(manifest);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string addressText, file, extra;
        if (!(fields >> addressText)) continue;  // blank or comment
        const std::string where = manifest + ":" + std::to_string(number);
        if (!(fields >> file)) throw LoadError(where, "an address without a file name");
        if (fields >> extra)
            throw LoadError(where, "unexpected text after the file name: " + extra);
        std::uint32_t address = 0;
        try {
            address = parseAddress(addressText);
        } catch (const std::exception&) {
            throw LoadError(where, "not an address: " + addressText);
        }
        loadRaw((fs::path(directory) / file).string(), address);
    }
}

}  // namespace emu::board
