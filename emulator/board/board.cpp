/*
 * Joins the board's parts for the jobs that span them: loading software, resetting, power cycling
 * and archiving a snapshot. Each load runs through the loader and is then logged in loads_, and
 * powerCycle() replays that log into cleared SDRAM. Chip resets here all go through reset(), which
 * the run loop also gets as a callback. A snapshot visits the parts in one fixed order, the same
 * for saving and restoring.
 */
#include "board/board.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/hex.h"
#include "soc/interrupt_controller.h"
#include "soc/watchdog.h"

namespace emu::board {

EntryMode parseEntryMode(std::string_view name) {
    if (name == "svc") return EntryMode::Svc;
    if (name == "irq") return EntryMode::Irq;
    if (name == "fiq") return EntryMode::Fiq;
    if (name == "abt") return EntryMode::Abt;
    if (name == "und") return EntryMode::Und;
    if (name == "usr") return EntryMode::Usr;
    if (name == "sys") return EntryMode::Sys;
    throw std::invalid_argument("unknown processor mode '" + std::string(name) +
                                "' (svc, irq, fiq, abt, und, usr or sys)");
}

namespace boot_info {

std::string kindName(unsigned kind) {
    // Slots 0..7 follow the vectors 0x00..0x1C; 0x14 is the reserved one.
    for (cpu::Exception exception :
         {cpu::Exception::Reset, cpu::Exception::Undefined, cpu::Exception::Swi,
          cpu::Exception::PrefetchAbort, cpu::Exception::DataAbort, cpu::Exception::Irq,
          cpu::Exception::Fiq}) {
        // Kind 4 gives 0x10, the data abort vector; kind 5 gives 0x14, which matches none of these
        // and falls through to the reserved text below.
        if (cpu::exceptionVector(exception) == 4 * kind) return cpu::exceptionName(exception);
    }
    if (kind < kFirstSourceSlot) return "reserved exception";
    if (kind - kFirstSourceSlot < soc::irq::SOURCE_COUNT)
        return std::string("interrupt ") + soc::irq::name(kind - kFirstSourceSlot);
    if (kind == kReturnFromEntry) return "return from the image's entry";
    if (kind == kBadVector) return "unassigned interrupt vector";
    return "kind " + std::to_string(kind);
}

}  // namespace boot_info

// Later parts are built on earlier ones, so the members' declaration order in the class matters:
// hardware, outputs, inputs, run loop. The first reset waits for the body, when all of them exist.
Board::Board(BoardOptions options)
    : hardware_(options.entryMode, options.badSdramCell, options.fastForward, options.jit),
      outputs_(hardware_),
      inputs_(hardware_, outputs_, options.contactBounce),
      runLoop_(hardware_, inputs_, outputs_, [this] { reset(); }),
      loader_(kSdramBase, hardware_.sdram()) {
    reset();
}

Board::~Board() = default;

const ElfFile& Board::loadElf(const std::string& path) {
    // A second image replaces the first and ends the life of the ElfFile that earlier references
    // and image() pointers named. A load that throws is not logged.
    image_ = std::make_unique<ElfFile>(loader_.loadElf(path));
    loads_.push_back({LoadStep::Kind::Elf, path, 0});
    return *image_;
}

void Board::loadRaw(const std::string& path, std::uint32_t address) {
    loader_.loadRaw(path, address);
    loads_.push_back({LoadStep::Kind::Raw, path, address});
}

std::optional<std::string> Board::loadAlbum(const std::string& directory) {
    std::optional<std::string> warning = loader_.loadAlbum(directory);
    loads_.push_back({LoadStep::Kind::Album, directory, 0});
    return warning;
}

void Board::powerCycle() {
    std::fill(sdram().begin(), sdram().end(), std::uint8_t{0});
    loader_ = Loader(kSdramBase, sdram());
    // The load functions append to loads_ themselves, so the log is moved out first: appending to
    // the vector being walked would invalidate the loop's iterators.
    for (const LoadStep& step : std::exchange(loads_, {})) {
        switch (step.kind) {
            case LoadStep::Kind::Elf:
                loadElf(step.path);
                break;
            case LoadStep::Kind::Raw:
                loadRaw(step.path, step.address);
                break;
            case LoadStep::Kind::Album:
                loadAlbum(step.path);
                break;
        }
    }
    // The CPU's cached view of memory may hold the old contents' regions.
    cpu().invalidateFastRegions();
    reset();
}

void Board::reset() {
    runLoop_.forgetHandledBreakpoint();
    hardware_.resetChip();
    outputs_.afterChipReset();
}

void Board::resetInit() {
    reset();
    const auto poke = [this](std::uint32_t address, std::uint32_t value) {
        if (!memory().poke(address, value, 4))
            throw std::logic_error("reset-init: nothing answers at " + hex(address));
    };
    poke(soc::Watchdog::BASE + soc::Watchdog::WTCON, 0);
    const std::vector<std::uint32_t> values = memoryControllerValues();
    // The registers are consecutive words, so value 2 goes to base + 8.
    for (std::uint32_t i = 0; i < values.size(); ++i)
        poke(kMemoryControllerBase + 4 * i, values[i]);
}

// The parts' fields in the order of the snapshot format (snapshot.h).
void Board::state(StateArchive& archive) {
    if (runLoop_.running())
        throw std::logic_error("a board snapshot was asked for inside a run operation");
    // Comes before pendingState(), so that inputs already played out are not archived as pending.
    inputs_.dropFinished();
    hardware_.chipState(archive);
    {
        // The closing brace ends this part before the clock is archived outside it.
        const StateArchive::Part part(archive, "board");
        hardware_.boardState(archive);
        outputs_.consoleState(archive);
        inputs_.generatorState(archive);
        outputs_.historyState(archive);
        runLoop_.state(archive);
        inputs_.pendingState(archive);
    }
    clock().state(archive);
}

}  // namespace emu::board
