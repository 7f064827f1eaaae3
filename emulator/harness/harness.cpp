/*
 * Drives an emulated board for tests: it loads images, runs the board to chosen points and turns
 * load failures and unexpected stops into HarnessError. Firmware forwards to the board held in its
 * Impl, whose `booted` flag makes the calling and run operations boot on first use. The timed and
 * waiting runs pass a step to keepRunning, which resumes it after boot-handler stops and resets,
 * while boot and callAddress ask the board directly and treat those stops as errors. startAfter
 * restores a saved board state found under a fingerprinted file name, or else runs the bring-up
 * and saves its result there.
 */
#include "harness/harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>

#include "board/board.h"
#include "board/panel_image.h"
#include "common/hex.h"
#include "common/state_archive.h"
#include "cpu/arm7tdmi.h"

#ifndef S3CEV40_FIRMWARE_DIR
#error "S3CEV40_FIRMWARE_DIR must name the firmware build directory"
#endif
#ifndef S3CEV40_SOURCE_DIR
#error "S3CEV40_SOURCE_DIR must name the source tree"
#endif

namespace emu::harness {

namespace {

constexpr double kBootTimeLimit = 1.0;  // the boot firmware needs microseconds

// False where the environment variable `name` says "off".
bool notTurnedOff(const char* name) {
    // Only the exact text "off" counts: an unset variable, an empty one, "OFF" or "0" all leave
    // the feature on.
    const char* setting = std::getenv(name);
    return setting == nullptr || std::string_view(setting) != "off";
}

// Callers combine this with the option by &&, so the environment can turn the feature off but
// cannot turn it on against the option.
bool fastForwardAllowed() {
    return notTurnedOff("S3CEV40_FAST_FORWARD");
}

bool jitAllowed() {
    return notTurnedOff("S3CEV40_JIT");
}

}  // namespace

// `options` must stay declared before `board`, because members are initialised in declaration
// order and the board is built from the options.
struct Firmware::Impl {
    FirmwareOptions options;
    board::Board board;
    bool booted = false;
    std::string diagnostics;

    // Since `o` has been moved from by the time the board is built, the board's initialiser reads
    // the member `options`. The bounce time and seed reach the board only with keyBounce set.
    explicit Impl(FirmwareOptions o)
        : options(std::move(o)),
          board(board::BoardOptions{options.entryMode,
                                    options.keyBounce
                                        ? std::optional(board::ContactBounce{
                                              options.bounceMilliseconds, options.bounceSeed})
                                        : std::nullopt,
                                    std::nullopt, options.fastForward && fastForwardAllowed(),
                                    options.jit && jitAllowed()}) {
        // The callback keeps `this`, so an Impl must stay at one address; the unique_ptr in
        // Firmware sees to that. It is installed in the body, once `diagnostics` has been
        // constructed.
        board.setDiagnostics([this](std::string_view line) {
            diagnostics.append(line);
            diagnostics.push_back('\n');
        });
    }

    // Takes the Firmware because boot() belongs to it; boot() itself sets the flag, so a board
    // that has booted or been restored is left alone here.
    void ensureBooted(Firmware& firmware) {
        if (!booted) firmware.boot();
    }

    // `size` is in bytes and the message gives bits: a size of 2 is reported as a 16-bit read.
    std::uint32_t peek(std::uint32_t address, unsigned size) {
        std::uint32_t value = 0;
        if (!board.memory().peek(address, size, value)) {
            throw HarnessError("nothing answers a " + std::to_string(size * 8) + "-bit read at " +
                               hex(address));
        }
        return value;
    }

    void poke(std::uint32_t address, std::uint32_t value, unsigned size) {
        if (!board.memory().poke(address, value, size)) {
            throw HarnessError("nothing answers a " + std::to_string(size * 8) + "-bit write at " +
                               hex(address));
        }
    }

    // Runs on after boot-handler stops and resets (the board keeps running as real hardware
    // would); returns the final stop reason.
    board::Board::Stop keepRunning(const std::function<board::Board::Stop()>& step) {
        // The step runs anew after each absorbed stop, so it must aim at an absolute time or work
        // out what is left of its limit. A step with a fixed duration would get its full time
        // again after every reset.
        for (;;) {
            const board::Board::Stop stop = step();
            if (stop != board::Board::Stop::BootHandler && stop != board::Board::Stop::Reset)
                return stop;
        }
    }
};

// Loads only; no board time passes until the first run operation. An empty path selects this
// build's default, and a load error reaches the test as a HarnessError.
Firmware::Firmware(FirmwareOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    const FirmwareOptions& o = impl_->options;
    try {
        impl_->board.loadElf(o.elf.empty() ? slideshowImage() : o.elf);
        if (o.loadAlbum) impl_->board.loadAlbum(o.albumDir.empty() ? defaultAlbum() : o.albumDir);
        for (const auto& [path, address] : o.rawFiles) impl_->board.loadRaw(path, address);
    } catch (const board::LoadError& error) {
        throw HarnessError(std::string("cannot load the board: ") + error.what());
    }
}

Firmware::~Firmware() = default;

std::string Firmware::slideshowImage() {
    return std::string(S3CEV40_FIRMWARE_DIR) + "/proyecto/proyecto.elf";
}

std::string Firmware::testImage(std::string_view name) {
    return std::string(S3CEV40_FIRMWARE_DIR) + "/images/" + std::string(name) + "/" +
           std::string(name) + ".elf";
}

std::string Firmware::defaultAlbum() {
    return std::string(S3CEV40_SOURCE_DIR) + "/assets/album";
}

// --- start points ----------------------------------------------------------------------

StartPoint Firmware::startPoint() {
    // The same board.state() call saves here and loads in restore(): a default archive collects
    // the state, one made over existing bytes supplies it.
    StateArchive archive;
    impl_->board.state(archive);
    return {archive.data(), impl_->diagnostics};
}

void Firmware::startFrom(const StartPoint& point) {
    restore(point.board, point.diagnostics);
}

void Firmware::restore(std::string_view board, std::string_view diagnostics) {
    StateArchive archive(StateArchive::View{}, board);
    try {
        impl_->board.state(archive);
    } catch (const StateError& error) {
        throw HarnessError(std::string("the start point does not fit this board: ") + error.what());
    }
    // Known only after the board has taken its own part of the archive: bytes left over mean that
    // the point came from a board with more state than this one.
    if (!archive.finished())
        throw HarnessError("the start point holds more than this board (other options?)");
    impl_->diagnostics = std::string(diagnostics);
    // Without this the next run operation would call boot(), whose reset would throw away the
    // state just restored.
    impl_->booted = true;
}

const FirmwareOptions& Firmware::options() const {
    return impl_->options;
}

namespace {

// A file mapped read-only for as long as this lives; no bytes when it cannot be opened.
class MappedFile {
public:
    // Every failure, be it in opening, sizing or mapping, leaves address_ null, which bytes()
    // reports as nothing. The descriptor can be closed at once because a mapping outlives it.
    explicit MappedFile(const std::filesystem::path& path) {
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        if (descriptor < 0) return;
        struct stat status {};
        // An empty file is treated like an absent one, as mmap refuses a length of zero.
        if (::fstat(descriptor, &status) == 0 && status.st_size > 0) {
            size_ = static_cast<std::size_t>(status.st_size);
            void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (address != MAP_FAILED) address_ = address;
        }
        ::close(descriptor);
    }
    ~MappedFile() {
        // Tests the address and not the size, because size_ is already set when mmap fails.
        if (address_ != nullptr) ::munmap(address_, size_);
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The view points into the mapping, so it must not be used after this object is gone.
    std::optional<std::string_view> bytes() const {
        if (address_ == nullptr) return std::nullopt;
        return std::string_view(static_cast<const char*>(address_), size_);
    }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

// FNV-1a over everything that decides what a start-up gives: the bring-up's name, the
// options and the files loaded. A file counts by its path, size and modification time, as
// a build tool tells a changed file (reading the bytes of the image and the album for every
// test would cost more than the start-up it saves).
class Fingerprint {
public:
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            // The cast keeps bytes from 0x80 up from being sign-extended where char is signed:
            // 0xC3 would otherwise become 0xFFFFFFFFFFFFFFC3 and flip the upper 56 bits of the
            // hash as well.
            hash_ ^= static_cast<unsigned char>(c);
            hash_ *= 0x100000001B3ull;
        }
        hash_ ^= 0xFF;  // ends the field, so that "ab" + "c" differs from "a" + "bc"
        hash_ *= 0x100000001B3ull;
    }
    void addFile(const std::filesystem::path& path) {
        add(path.string());
        // With an error code these calls do not throw for a missing file but return fixed failure
        // values, so the fingerprint can still be formed.
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        const auto changed = std::filesystem::last_write_time(path, error);
        add(std::to_string(size) + " " + std::to_string(changed.time_since_epoch().count()));
    }
    std::string hexDigits() const {
        // Sixteen digits and the closing null. The zero padding keeps the length the same for
        // small hashes.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
        return text;
    }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Gives the name, a dash, sixteen hex digits and ".start". The name is used as it stands, so it
// must be fit for a file name.
std::string startPointFile(std::string_view name, const FirmwareOptions& o) {
    Fingerprint print;
    print.add(name);
    // Defaults are resolved as in the constructor, so an empty path and the default path written
    // out lead to the same start point.
    print.addFile(o.elf.empty() ? Firmware::slideshowImage() : o.elf);
    if (o.loadAlbum) {
        const std::filesystem::path album =
            o.albumDir.empty() ? Firmware::defaultAlbum() : o.albumDir;
        // A directory that cannot be opened gives an empty walk here instead of an exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(album, error))
            if (entry.is_regular_file()) print.addFile(entry.path());
    }
    for (const auto& [path, address] : o.rawFiles) {
        print.addFile(path);
        // The same file loaded at another address makes a different memory image, so the address
        // counts too.
        print.add(std::to_string(address));
    }
    // Fast-forwarding enters as it takes effect, option and environment together, so boards with
    // it on and off keep separate start points.
    print.add(std::to_string(static_cast<unsigned>(o.entryMode)) + " " +
              std::to_string(o.keyBounce) + " " + std::to_string(o.bounceMilliseconds) + " " +
              std::to_string(o.bounceSeed) + " " +
              std::to_string(o.fastForward && fastForwardAllowed()));
    // The translator is left out: it gives the board the same state as interpreting, so a
    // start point made with it off serves a test with it on and the other way round.
    return std::string(name) + "-" + print.hexDigits() + ".start";
}

}  // namespace

void startAfter(std::string_view name, Firmware& firmware,
                const std::function<void(Firmware&)>& bringUp) {
    const char* directory = std::getenv("S3CEV40_START_POINTS");
    // A variable set to nothing counts as unset, and the bring-up then runs without saving.
    if (directory == nullptr || *directory == '\0') {
        bringUp(firmware);
        return;
    }
    const std::filesystem::path path =
        std::filesystem::path(directory) / startPointFile(name, firmware.options());
    // A file holds the diagnostics' length, the diagnostics and the board's state; it is
    // read where it lies (mapped), as copying ten megabytes would cost more than many a
    // start-up.
    if (const MappedFile file(path); file.bytes()) {
        // `file` lives to the end of this block, so the mapping is still there while restore()
        // reads from the view.
        const std::string_view bytes = *file.bytes();
        std::uint64_t length = 0;
        if (bytes.size() < sizeof length) throw HarnessError(path.string() + ": cut short");
        // The length was written as raw bytes in the host's own order; memcpy reads it back
        // without relying on alignment.
        std::memcpy(&length, bytes.data(), sizeof length);
        // The test above makes this subtraction unable to wrap, whereas adding a damaged, huge
        // length to eight could overflow and pass.
        if (bytes.size() - sizeof length < length)
            throw HarnessError(path.string() + ": cut short");
        // With a length of 20, the diagnostics are bytes 8 to 27 and the board's state starts at
        // byte 28.
        firmware.restore(bytes.substr(sizeof length + length), bytes.substr(sizeof length, length));
        return;
    }
    // If this throws, nothing below runs, so a failed start-up leaves no file for later tests.
    bringUp(firmware);
    const StartPoint point = firmware.startPoint();
    // Written aside and renamed into place, so that a test running alongside reads either
    // no file or a whole one.
    std::filesystem::create_directories(directory);
    // The process id keeps two tests that make the same point from writing into one file. The
    // partial file lies beside the final one, so the rename stays within one directory.
    const std::filesystem::path partial = path.string() + "." + std::to_string(::getpid());
    {
        // The enclosing block closes the stream, and so writes out its buffer, before the file is
        // renamed.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        const std::uint64_t length = point.diagnostics.size();
        out.write(reinterpret_cast<const char*>(&length), sizeof length);
        out << point.diagnostics << point.board;
        if (!out) throw HarnessError(partial.string() + ": cannot write the start point");
    }
    std::filesystem::rename(partial, path);
}

// --- symbols ---------------------------------------------------------------------------

std::optional<std::uint32_t> Firmware::findSymbol(std::string_view name) const {
    // Having no image and having no such symbol give the same empty answer; symbol() turns it into
    // an error.
    const board::ElfFile* image = impl_->board.image();
    if (image == nullptr) return std::nullopt;
    const board::ElfSymbol* symbol = image->find(name);
    if (symbol == nullptr) return std::nullopt;
    return symbol->value;
}

std::uint32_t Firmware::symbol(std::string_view name) const {
    if (std::optional<std::uint32_t> address = findSymbol(name)) return *address;
    throw HarnessError("no symbol '" + std::string(name) + "' in " + impl_->board.image()->path());
}

std::uint32_t Firmware::symbolSize(std::string_view name) const {
    const board::ElfSymbol* symbol = impl_->board.image()->find(name);
    if (symbol == nullptr) {
        throw HarnessError("no symbol '" + std::string(name) + "' in " +
                           impl_->board.image()->path());
    }
    return symbol->size;
}

// --- running ---------------------------------------------------------------------------

void Firmware::boot() {
    board::Board& b = impl_->board;
    b.reset();
    // Set before the outcome is known: after a failed boot, the next run operation goes on from
    // where the board stopped and does not boot again.
    impl_->booted = true;
    const std::uint32_t entry = b.entryAddress();
    const board::Board::Stop stop = b.runToAddress(entry, kBootTimeLimit);
    // Boot-handler stops and resets count as failures here too, as this run does not go through
    // keepRunning.
    if (stop != board::Board::Stop::Reached) {
        throw HarnessError("the boot firmware did not reach the entry " + hex(entry) + " (pc " +
                           hex(b.cpu().reg(15)) + ")");
    }
}

std::uint32_t Firmware::call(std::string_view function, std::initializer_list<std::uint32_t> args,
                             double timeoutSeconds) {
    // Bit 0 of the symbol's value is passed on, because callAddress picks the instruction set from
    // it.
    return callAddress(symbol(function), args, timeoutSeconds);
}

std::uint32_t Firmware::callAddress(std::uint32_t address,
                                    std::initializer_list<std::uint32_t> args,
                                    double timeoutSeconds) {
    // By the ARM calling convention, further arguments would go on the stack, which is not set up
    // here.
    if (args.size() > 4) throw HarnessError("call with more than four arguments");
    // Must come before the registers are set, since booting runs code that would overwrite them.
    impl_->ensureBooted(*this);
    board::Board& b = impl_->board;
    cpu::Arm7tdmi& core = b.cpu();
    // Unused argument registers are zeroed so that a call does not depend on leftovers.
    unsigned n = 0;
    // A call with {7, 9} sets r0 to 7 and r1 to 9, and the next loop zeroes r2 and r3.
    for (std::uint32_t arg : args) core.setReg(n++, arg);
    for (; n < 4; ++n) core.setReg(n, 0);
    core.setReg(14, b.callReturnTrap());
    // An odd address means Thumb code: for 0x0C000101 the Thumb bit is set and the PC becomes
    // 0x0C000100. An even one clears the bit, which an earlier call may have left set.
    if ((address & 1u) != 0) {
        core.setCpsr(core.cpsr() | cpu::kThumbBit);
    } else {
        core.setCpsr(core.cpsr() & ~cpu::kThumbBit);
    }
    core.setReg(15, address & ~1u);
    core.setHalted(false);  // a call from idle mode runs at once

    // Makes a watchdog reset end this run, since a function cut off by a reset will not return to
    // the trap. It is cleared before the switch so that the errors thrown there do not leave it on
    // for later runs.
    b.setStopOnReset(true);
    const board::Board::Stop stop = b.runToAddress(b.callReturnTrap(), timeoutSeconds);
    b.setStopOnReset(false);
    switch (stop) {
        case board::Board::Stop::Reached:
            return core.reg(0);
        case board::Board::Stop::BootHandler: {
            const auto& report = *b.lastBootHandler();
            throw HarnessError("boot handler entered during the call of " + hex(address) + ": " +
                               report.name + " at " + hex(report.address));
        }
        case board::Board::Stop::Reset:
            throw HarnessError("the watchdog reset the board during the call of " + hex(address));
        case board::Board::Stop::Requested:
            throw HarnessError("the call of " + hex(address) + " was stopped before it returned");
        case board::Board::Stop::Time:
            break;
    }
    throw HarnessError("the call of " + hex(address) + " did not return within " +
                       std::to_string(timeoutSeconds) + " s of board time (pc " +
                       hex(core.reg(15)) + ")");
}

void Firmware::runFor(double seconds) {
    // Booting first keeps the boot's own time out of the requested span, as the starting time is
    // read afterwards.
    impl_->ensureBooted(*this);
    runUntilTime(impl_->board.seconds() + seconds);
}

void Firmware::runUntilTime(double seconds) {
    impl_->ensureBooted(*this);
    impl_->keepRunning([&] { return impl_->board.runUntilTime(seconds); });
}

bool Firmware::runUntil(std::uint32_t address, double timeoutSeconds) {
    impl_->ensureBooted(*this);
    // Fixes the end as an absolute time: 2 s asked for at 10 s gives 12 s, so a run resumed after
    // a reset at 11.5 s gets the remaining 0.5 s. The clamp below keeps an overshoot from giving a
    // negative time.
    const double limit = impl_->board.seconds() + timeoutSeconds;
    return impl_->keepRunning([&] {
        return impl_->board.runToAddress(address, std::max(0.0, limit - impl_->board.seconds()));
    }) == board::Board::Stop::Reached;
}

bool Firmware::runUntilSymbol(std::string_view name, double timeoutSeconds) {
    return runUntil(symbol(name), timeoutSeconds);
}

bool Firmware::runUntilConsole(std::string_view text, double timeoutSeconds) {
    impl_->ensureBooted(*this);
    const std::string wanted(text);
    // Text sent before this call counts, and then no board time passes.
    if (impl_->board.console().find(wanted) != std::string::npos) return true;
    // Checked at every character, so the run stops right after the text has been sent.
    bool found = false;
    const std::function<bool()> condition = [&] {
        // Once true it stays true, so the long search is not repeated and clearing the console
        // afterwards does not undo the find.
        if (!found) found = impl_->board.console().find(wanted) != std::string::npos;
        return found;
    };
    const double limit = impl_->board.seconds() + timeoutSeconds;
    // Looking only at the end of the output is enough here, as each new character can complete the
    // text only there. The polled condition above searches the whole output as well.
    board::Subscription listener = impl_->board.onConsole([this, &found, &wanted](char) {
        if (!found && impl_->board.console().ends_with(wanted)) {
            found = true;
            impl_->board.requestStop();
        }
    });
    impl_->keepRunning([&] {
        return impl_->board.runUntil(condition, std::max(0.0, limit - impl_->board.seconds()),
                                     0.01);
    });
    // The listener refers to `found` and `wanted`, which end with this call, so it must not
    // outlive them.
    listener.reset();
    // The stop reason would not do: a run ended by the listener stops as requested and not as
    // reached.
    return found;
}

bool Firmware::runUntilCondition(const std::function<bool()>& predicate, double timeoutSeconds,
                                 double granularitySeconds) {
    impl_->ensureBooted(*this);
    // A predicate that already holds returns at once, without board time passing. After that only
    // a Reached stop gives true; a requested stop gives false just as a time-out does.
    if (predicate()) return true;
    const double limit = impl_->board.seconds() + timeoutSeconds;
    return impl_->keepRunning([&] {
        return impl_->board.runUntil(predicate, std::max(0.0, limit - impl_->board.seconds()),
                                     granularitySeconds);
    }) == board::Board::Stop::Reached;
}

int Firmware::onAddress(std::uint32_t address, std::function<void()> callback) {
    return impl_->board.addHook(address, std::move(callback));
}

int Firmware::onEntry(std::string_view function, std::function<void()> callback) {
    // Instructions lie at even addresses, so the Thumb bit of the symbol is removed. onAddress
    // passes its address on unchanged and leaves that to its caller.
    return onAddress(symbol(function) & ~1u, std::move(callback));
}

void Firmware::removeHook(int id) {
    impl_->board.removeHook(id);
}

int Firmware::watchWrites(std::uint32_t begin, std::uint32_t end, AccessCallback callback) {
    return impl_->board.memory().watchWrites(begin, end, std::move(callback));
}

int Firmware::watchReads(std::uint32_t begin, std::uint32_t end, AccessCallback callback) {
    return impl_->board.memory().watchReads(begin, end, std::move(callback));
}

void Firmware::removeWatch(int id) {
    impl_->board.memory().removeWatch(id);
}

// --- time ------------------------------------------------------------------------------

double Firmware::seconds() const {
    return impl_->board.seconds();
}
std::uint64_t Firmware::cycles() const {
    return impl_->board.cycles();
}
std::uint64_t Firmware::instructions() const {
    return impl_->board.instructions();
}
std::uint32_t Firmware::mclk() const {
    return impl_->board.clock().frequency();
}

// --- memory and registers ----------------------------------------------------------------

std::uint32_t Firmware::read32(std::uint32_t address) {
    return impl_->peek(address, 4);
}
std::uint16_t Firmware::read16(std::uint32_t address) {
    return static_cast<std::uint16_t>(impl_->peek(address, 2));
}
std::uint8_t Firmware::read8(std::uint32_t address) {
    return static_cast<std::uint8_t>(impl_->peek(address, 1));
}
void Firmware::write32(std::uint32_t address, std::uint32_t value) {
    impl_->poke(address, value, 4);
}
void Firmware::write16(std::uint32_t address, std::uint16_t value) {
    impl_->poke(address, value, 2);
}
void Firmware::write8(std::uint32_t address, std::uint8_t value) {
    impl_->poke(address, value, 1);
}

std::vector<std::uint8_t> Firmware::readBytes(std::uint32_t address, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // The direct copy needs one host pointer for the range. Otherwise each byte is a separate
    // 8-bit bus read, which a device register sees as such, and an address that nothing answers
    // throws.
    if (std::uint8_t* host =
            impl_->board.memory().hostPointer(address, static_cast<std::uint32_t>(count))) {
        std::copy(host, host + count, bytes.begin());
        return bytes;
    }
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = read8(static_cast<std::uint32_t>(address + i));
    return bytes;
}

void Firmware::writeBytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (std::uint8_t* host =
            impl_->board.memory().hostPointer(address, static_cast<std::uint32_t>(bytes.size()))) {
        // Unlike reading, writing needs more than a host pointer: outside SDRAM the bytes go over
        // the bus, so that whatever a region does with writes still applies.
        if (impl_->board.memory().regionName(address) == "SDRAM") {
            std::copy(bytes.begin(), bytes.end(), host);
            return;
        }
    }
    // An address that nothing answers throws partway, with the bytes before it already written.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        write8(static_cast<std::uint32_t>(address + i), bytes[i]);
}

std::string Firmware::readString(std::uint32_t address, std::size_t maxLength) {
    std::string text;
    // Ends at a zero byte, which is not included, or at the limit without an error: "abcdef" with
    // a maxLength of 4 gives "abcd".
    for (std::size_t i = 0; i < maxLength; ++i) {
        const std::uint8_t c = read8(static_cast<std::uint32_t>(address + i));
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

std::uint32_t Firmware::reg(unsigned n) const {
    return impl_->board.cpu().reg(n);
}
// Does not boot the board, so before the first run operation call boot() explicitly; otherwise the
// lazy boot resets the chip after the value was set.
void Firmware::setReg(unsigned n, std::uint32_t value) {
    impl_->board.cpu().setReg(n, value);
}
std::uint32_t Firmware::cpsr() const {
    return impl_->board.cpu().cpsr();
}
void Firmware::setCpsr(std::uint32_t value) {
    impl_->board.cpu().setCpsr(value);
}

std::uint32_t Firmware::bankedReg(std::uint32_t mode, unsigned n) const {
    // The mask lets a whole status register value serve as the mode: 0x600000D3 gives 0x13,
    // supervisor.
    return impl_->board.cpu().bankedReg(static_cast<cpu::Mode>(mode & 0x1F), n);
}

std::uint32_t Firmware::spsr(std::uint32_t mode) const {
    return impl_->board.cpu().bankedSpsr(static_cast<cpu::Mode>(mode & 0x1F));
}

// --- inputs ------------------------------------------------------------------------------

void Firmware::pressKey(unsigned key, double at, double hold) {
    if (key > 15)
        throw HarnessError("keypad key " + std::to_string(key) + " does not exist (0..15)");
    impl_->board.pressKey(key, at, hold);
}

void Firmware::pressButton(Button button, double at, double hold) {
    impl_->board.pressButton(button, at, hold);
}

void Firmware::setKeyDown(unsigned key, bool down) {
    if (key > 15)
        throw HarnessError("keypad key " + std::to_string(key) + " does not exist (0..15)");
    impl_->board.setKeyDown(key, down);
}

void Firmware::setButtonDown(Button button, bool down) {
    impl_->board.setButtonDown(button, down);
}

void Firmware::setAdcInput(unsigned channel, std::uint32_t level, double at) {
    impl_->board.setAdcInput(channel, level, at);
}

void Firmware::consoleInput(std::string_view bytes, double at) {
    impl_->board.consoleInput(bytes, at);
}

// --- outputs -----------------------------------------------------------------------------

const std::string& Firmware::console() const {
    // This is the board's own text and not a copy, so it changes as the board runs on; keep a copy
    // to compare before and after.
    return impl_->board.console();
}
const std::string& Firmware::console1() const {
    return impl_->board.console1();
}
void Firmware::clearConsole() {
    // runUntilConsole searches this same text, so clear it before waiting for a prompt that has
    // already appeared once.
    impl_->board.clearConsole();
}
const std::vector<DeviceEvent>& Firmware::events() const {
    return impl_->board.events();
}
const std::string& Firmware::diagnostics() const {
    return impl_->diagnostics;
}
std::uint8_t Firmware::segsLatch() const {
    return impl_->board.segsLatch();
}
std::array<bool, 2> Firmware::leds() const {
    return impl_->board.ledsLit();
}
bool Firmware::displayOn() const {
    return impl_->board.displayOn();
}
std::vector<std::uint8_t> Firmware::panel() {
    return impl_->board.panel().grey;
}

void Firmware::savePanelPng(const std::string& path) {
    try {
        board::writePanelPng(path, impl_->board.panel());
    } catch (const board::ImageError& error) {
        throw HarnessError(error.what());
    }
}

emu::board::Board& Firmware::board() {
    // Running the board through this reference does not set `booted`, so the first run operation
    // afterwards would still reset and boot it.
    return impl_->board;
}
emu::cpu::Arm7tdmi& Firmware::cpu() {
    return impl_->board.cpu();
}

}  // namespace emu::harness
