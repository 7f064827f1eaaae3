#include "board/board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>

#include "board/bootrom_image.h"
#include "common/hex.h"
#include "soc/adc.h"
#include "soc/bdma.h"
#include "soc/clock_power.h"
#include "soc/gpio.h"
#include "soc/iic.h"
#include "soc/iis.h"
#include "soc/interrupt_controller.h"
#include "soc/lcd_controller.h"
#include "soc/memory_port.h"
#include "soc/pwm_timers.h"
#include "soc/register_file.h"
#include "soc/rtc.h"
#include "soc/sio.h"
#include "soc/uart.h"
#include "soc/watchdog.h"
#include "soc/zdma.h"

namespace emu::board {

namespace {

constexpr bus::WaitStates kFlashWaits{4, 4};
constexpr bus::WaitStates kSdramWaits{3, 1};
constexpr bus::WaitStates kRegisterWaits{1, 1};
constexpr bus::WaitStates kBoardDeviceWaits{3, 3};

constexpr std::uint32_t kMemoryControllerRegisters = 13;  // BWSCON .. MRSRB7

// Accesses nothing answers reported as diagnostics (all are recorded as events).
constexpr unsigned kReportedAborts = 10;

// Contact bounce: after the first touch the contact breaks and makes again 1 to
// kMostBouncePairs times before it settles.
constexpr unsigned kMostBouncePairs = 4;

// With bounce, a release comes no earlier than the press has settled (its changes all lie
// within the bounce time): the press's last change, closing the contact, would otherwise come
// after the release and hold the contact closed for good.
double holdThroughBounce(const std::optional<ContactBounce>& bounce, double hold) {
    return bounce ? std::max(hold, bounce->milliseconds / 1000.0) : hold;
}

std::uint32_t readWord(const std::vector<std::uint8_t>& bytes, std::uint32_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void writeWord(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// One word of SDRAM with a bad cell: bit 0 of the byte at `badByte` reads back inverted.
// Everything else of the word behaves as plain memory.
class BadCell final : public bus::RegisterBlock {
public:
    BadCell(std::span<std::uint8_t> word, std::uint32_t badByte) : word_(word), badByte_(badByte) {}
    std::string_view name() const override { return "SDRAM"; }
    std::uint32_t span() const override { return 4; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            std::uint8_t byte = word_[offset + i];
            if (offset + i == badByte_) byte ^= 1;
            value |= std::uint32_t{byte} << (8 * i);
        }
        return value;
    }
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override {
        for (unsigned i = 0; i < size; ++i)
            word_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void reset() override {}  // memory keeps its contents over a reset

private:
    std::span<std::uint8_t> word_;
    std::uint32_t badByte_;
};

}  // namespace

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

// The system bus as the DMA masters see it.
class Board::MasterPort final : public soc::MemoryPort {
public:
    explicit MasterPort(bus::MemoryMap& memory) : memory_(memory) {}
    bool masterRead(std::uint32_t address, unsigned size, std::uint32_t& value) override {
        return memory_.masterRead(address, size, value);
    }
    bool masterWrite(std::uint32_t address, std::uint32_t value, unsigned size) override {
        return memory_.masterWrite(address, value, size);
    }
    std::uint8_t* directMemory(std::uint32_t address, std::uint32_t length,
                               bool forWrite) override {
        return memory_.directMemory(address, length, forWrite);
    }

private:
    bus::MemoryMap& memory_;
};

// A register block whose writes the board follows (the LCD controller's display switch).
class Board::ObservedBlock final : public bus::RegisterBlock {
public:
    ObservedBlock(bus::RegisterBlock& inner, std::function<void()> afterWrite)
        : inner_(inner), afterWrite_(std::move(afterWrite)) {}
    std::string_view name() const override { return inner_.name(); }
    std::uint32_t span() const override { return inner_.span(); }
    std::uint32_t read(std::uint32_t offset, unsigned size) override {
        return inner_.read(offset, size);
    }
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override {
        inner_.write(offset, value, size);
        afterWrite_();
    }
    void reset() override { inner_.reset(); }
    cpu::SteadyRead steadyRead(std::uint32_t offset, unsigned size) override {
        return inner_.steadyRead(offset, size);
    }

private:
    bus::RegisterBlock& inner_;
    std::function<void()> afterWrite_;
};

Board::Board(BoardOptions options)
    : options_(options),
      flash_(kFlashSize, 0xFF),
      sdram_(kSdramSize, 0),
      clock_(kCrystalHz),
      cpu_(std::make_unique<cpu::Arm7tdmi>(memory_)),
      masterPort_(std::make_unique<MasterPort>(memory_)),
      keypad_([this](bool level) { gpio_->setInput('G', 1, level); }),
      buttons_([this](unsigned pin, bool level) { gpio_->setInput('G', pin, level); }),
      // An LED lights only while its pin is an output driven low (as a chip select or an
      // input the pin idles high).
      leds_([this](unsigned pin) {
          return gpio_->pinMode('B', pin) != soc::Gpio::PinMode::Output ||
                 gpio_->pinLevel('B', pin);
      }),
      loader_(kSdramBase, sdram_),
      consoleEvent_(clock_, "console input", [this](bus::Cycles) { deliverConsoleInput(); }) {
    cpu_->setFastForward(options_.fastForward);
    if (options_.contactBounce) {
        const double ms = options_.contactBounce->milliseconds;
        if (!(ms >= 0.0 && ms <= 1000.0))
            throw std::invalid_argument("contact bounce of " + std::to_string(ms) +
                                        " ms (0 to 1000 ms)");
        bounceGenerator_ = options_.contactBounce->seed;
    }
    const std::span<const std::uint8_t> rom = bootromImage();
    if (rom.size() < boot_info::kEnd || rom.size() > flash_.size()) {
        throw std::logic_error("the embedded boot firmware image is missing or malformed");
    }
    std::copy(rom.begin(), rom.end(), flash_.begin());
    if (readWord(flash_, boot_info::kMagicOffset) != boot_info::kMagic) {
        throw std::logic_error("the embedded boot firmware has no boot information block");
    }
    callReturnTrap_ = readWord(flash_, boot_info::kCallReturnTrap);
    bootHandlerStop_ = readWord(flash_, boot_info::kHandlerStop);
    memconValues_ = readWord(flash_, boot_info::kMemconValues);
    if (memconValues_ + kMemoryControllerRegisters * 4 > rom.size())
        throw std::logic_error("the boot firmware's memory-controller table lies outside it");
    setEntryMode(options.entryMode);

    clock_.attachCounter(&cpu_->cycles());
    interrupts_ = std::make_unique<soc::InterruptController>(clock_);
    clockPower_ = std::make_unique<soc::ClockPower>(clock_, kCrystalHz);
    watchdog_ = std::make_unique<soc::Watchdog>(clock_, *interrupts_);
    gpio_ = std::make_unique<soc::Gpio>(clock_, *interrupts_);
    timers_ = std::make_unique<soc::PwmTimers>(clock_, *interrupts_);
    uart0_ = std::make_unique<soc::Uart>(clock_, *interrupts_, 0);
    uart1_ = std::make_unique<soc::Uart>(clock_, *interrupts_, 1);
    rtc_ = std::make_unique<soc::Rtc>(clock_, *interrupts_);
    iic_ = std::make_unique<soc::Iic>(clock_, *interrupts_);
    sio_ = std::make_unique<soc::Sio>(clock_, *interrupts_);
    bdma0_ = std::make_unique<soc::Bdma>(clock_, *interrupts_, *masterPort_, 0);
    bdma1_ = std::make_unique<soc::Bdma>(clock_, *interrupts_, *masterPort_, 1);
    iis_ = std::make_unique<soc::Iis>(clock_);
    adc_ = std::make_unique<soc::Adc>(clock_, *interrupts_);
    zdma0_ = std::make_unique<soc::Zdma>(clock_, *interrupts_, *masterPort_, 0);
    zdma1_ = std::make_unique<soc::Zdma>(clock_, *interrupts_, *masterPort_, 1);
    lcd_ = std::make_unique<soc::LcdController>(clock_, *masterPort_);
    lcdObserved_ = std::make_unique<ObservedBlock>(*lcd_, [this] { checkDisplay(); });

    // Every device model's diagnostics go where the board's go.
    const auto toDiagnostics = [this](soc::Device& device) {
        device.setLogger(
            [this](std::string_view line) { diagnose(timeStamp() + std::string(line)); });
    };
    devices_ = {interrupts_.get(), clockPower_.get(), watchdog_.get(), gpio_.get(), timers_.get(),
                uart0_.get(),      uart1_.get(),      rtc_.get(),      iic_.get(),  sio_.get(),
                bdma0_.get(),      bdma1_.get(),      iis_.get(),      adc_.get(),  zdma0_.get(),
                zdma1_.get(),      lcd_.get()};
    mapDevices();
    for (const auto& file : registerFiles_) devices_.push_back(file.get());
    for (soc::Device* device : devices_) toDiagnostics(*device);
    wire();
    addBreakpointReference(bootHandlerStop_);
    reset();
}

Board::~Board() = default;

void Board::mapDevices() {
    memory_.addMemory("flash", kFlashBase, flash_, false, kFlashWaits);
    if (options_.badSdramCell) {
        // The word holding the bad cell is answered by a block of its own; the SDRAM on
        // either side stays plain memory.
        const std::uint32_t cell = *options_.badSdramCell;
        if (cell < kSdramBase || cell - kSdramBase >= kSdramSize)
            throw std::invalid_argument("the bad SDRAM cell " + hex(cell) + " is not in SDRAM");
        const std::uint32_t word = (cell - kSdramBase) & ~3u;
        const std::span<std::uint8_t> sdram(sdram_);
        if (word > 0) memory_.addMemory("SDRAM", kSdramBase, sdram.first(word), true, kSdramWaits);
        badCell_ = std::make_unique<BadCell>(sdram.subspan(word, 4), cell & 3u);
        memory_.addDevice(kSdramBase + word, *badCell_, kSdramWaits);
        if (word + 4 < kSdramSize)
            memory_.addMemory("SDRAM", kSdramBase + word + 4, sdram.subspan(word + 4), true,
                              kSdramWaits);
    } else {
        memory_.addMemory("SDRAM", kSdramBase, sdram_, true, kSdramWaits);
    }

    // `observed`: what the bus sees in the device's place.
    auto chip = [this](std::uint32_t base, soc::Device& device,
                       bus::RegisterBlock* observed = nullptr) {
        memory_.addDevice(base, observed != nullptr ? *observed : device, kRegisterWaits);
        chipBlocks_.push_back(&device);
        mappedDevices_.push_back({base, &device});
    };
    chip(soc::InterruptController::BASE, *interrupts_);
    chip(soc::ClockPower::BASE, *clockPower_);
    chip(soc::Watchdog::BASE, *watchdog_);
    chip(soc::Gpio::BASE, *gpio_);
    chip(soc::PwmTimers::BASE, *timers_);
    chip(soc::Uart::BASE, *uart0_);
    chip(soc::Uart::BASE + soc::Uart::UART1_OFFSET, *uart1_);
    chip(soc::Rtc::BASE, *rtc_);
    chip(soc::Iic::BASE, *iic_);
    chip(soc::Sio::BASE, *sio_);
    chip(soc::Bdma::BASE, *bdma0_);
    chip(soc::Bdma::BASE + soc::Bdma::BDMA1_OFFSET, *bdma1_);
    chip(soc::Iis::BASE, *iis_);
    chip(soc::Adc::BASE, *adc_);
    chip(soc::Zdma::BASE, *zdma0_);
    chip(soc::Zdma::BASE + soc::Zdma::ZDMA1_OFFSET, *zdma1_);
    chip(soc::LcdController::BASE, *lcd_, lcdObserved_.get());

    // Blocks the firmware only configures: plain registers with their reset values and
    // writable bits.
    const auto plain = [&](std::uint32_t base, std::unique_ptr<soc::RegisterFile> block) {
        registerFiles_.push_back(std::move(block));
        chip(base, *registerFiles_.back());
    };
    // Built in place: a device's register table refers to the device.
    using soc::RegisterFile;
    plain(RegisterFile::SYSCFG_BASE,
          std::unique_ptr<RegisterFile>(new RegisterFile(RegisterFile::systemConfiguration())));
    plain(RegisterFile::SBUSCON_BASE,
          std::unique_ptr<RegisterFile>(new RegisterFile(RegisterFile::busPriority())));
    plain(RegisterFile::MEMORY_CONTROLLER_BASE,
          std::unique_ptr<RegisterFile>(new RegisterFile(RegisterFile::memoryController())));
    std::sort(mappedDevices_.begin(), mappedDevices_.end(),
              [](const MappedDevice& a, const MappedDevice& b) { return a.base < b.base; });

    memory_.addDevice(SevenSegment::kAddress, segs_, kBoardDeviceWaits,
                      bus::MemoryMap::DeviceAccess::WriteOnly);
    memory_.addDevice(Keypad::kAddress, keypad_, kBoardDeviceWaits,
                      bus::MemoryMap::DeviceAccess::ReadOnly);
}

void Board::wire() {
    clock_.onEarliestEventChange([this](bus::Cycles when) {
        if (running_ && when < runLimit_) {
            runLimit_ = when;
            cpu_->setRunLimit(when);
        }
    });
    clock_.onFrequencyChange([this](std::uint32_t) {
        // Times given in seconds map to other cycles now (the clock has moved their events).
        if (running_) cpu_->endRun();
    });
    interrupts_->onIrqLine([this](bool asserted) { cpu_->setIrq(asserted); });
    interrupts_->onFiqLine([this](bool asserted) { cpu_->setFiq(asserted); });
    clockPower_->onIdle([this] { cpu_->setHalted(true); });
    watchdog_->onReset([this] {
        resetPending_ = true;
        cpu_->endRun();
    });
    cpu_->onException([this](cpu::Exception kind, std::uint32_t address) {
        for (auto& [id, listener] : exceptionListeners_) listener(kind, address);
    });
    // The controller answers the fetch at the IRQ vector in vectored mode.
    memory_.setFetchInterceptor(
        cpu::exceptionVector(cpu::Exception::Irq), cpu::exceptionVector(cpu::Exception::Irq) + 4,
        [this](std::uint32_t address) { return interrupts_->vectoredFetch(address); });
    memory_.setPcSource([this] { return cpu_->currentInstructionAddress(); });
    memory_.onUnanswered([this](const bus::MemoryMap::Unanswered& access) {
        const std::string state = std::string(bus::accessTypeName(access.type)) + " " +
                                  hex(access.address) + " " + hex(access.pc);
        record("abort", state);
        if (reportedAborts_++ < kReportedAborts)
            diagnose(timeStamp() + "nothing answers the " + state +
                     " (access, address, instruction)");
    });
    memory_.onIgnoredWrite([this](std::uint32_t address, std::uint32_t pc) {
        record("flash", "write " + hex(address) + " " + hex(pc));
    });
    uart1_->onTransmit([this](std::uint8_t byte) {
        const char c = static_cast<char>(byte);
        console1_.push_back(c);
        if (console1Listener_) console1Listener_(c);
    });
    uart0_->onTransmit([this](std::uint8_t byte) {
        const char c = static_cast<char>(byte);
        console_.push_back(c);
        for (auto& [id, listener] : consoleListeners_) listener(c);
    });
    gpio_->onOutputChange([this](char port) {
        if (port == 'B' && leds_.update()) {
            const auto lit = leds_.lit();
            record("leds", std::string(lit[0] ? "1" : "0") + " " + (lit[1] ? "1" : "0"));
        }
    });
    segs_.onWrite([this](std::uint8_t latch) {
        if (segsSeen_ && latch == lastSegs_) return;
        segsSeen_ = true;
        lastSegs_ = latch;
        record("segs", hex(latch, 2));
    });
}

void Board::diagnose(std::string_view line) const {
    if (diagnostics_) {
        diagnostics_(line);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

std::string Board::timeStamp() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s: ", clock_.seconds());
    return text;
}

void Board::record(std::string device, std::string state) {
    events_.push_back({clock_.seconds(), std::move(device), std::move(state)});
    for (auto& listener : eventListeners_) listener(events_.back());
}

void Board::setEntryMode(EntryMode mode) {
    writeWord(flash_, boot_info::kEntryMode, modeBits(mode));
}

void Board::setEntryAddress(std::uint32_t address) {
    writeWord(flash_, boot_info::kEntryAddress, address);
}

std::uint32_t Board::entryAddress() const {
    return readWord(flash_, boot_info::kEntryAddress);
}

const ElfFile& Board::loadElf(const std::string& path) {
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
    std::fill(sdram_.begin(), sdram_.end(), std::uint8_t{0});
    loader_ = Loader(kSdramBase, sdram_);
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
    cpu_->invalidateFastRegions();
    reset();
}

void Board::reset() {
    // A breakpoint at the same place after the same number of instructions is a new hit now.
    handledPc_ = 0xFFFFFFFF;
    handledInstructions_ = ~std::uint64_t{0};
    for (bus::RegisterBlock* block : chipBlocks_) block->reset();
    cpu_->setHalted(false);
    cpu_->reset();
    afterChipReset();
}

void Board::resetInit() {
    reset();
    const auto poke = [this](std::uint32_t address, std::uint32_t value) {
        if (!memory_.poke(address, value, 4))
            throw std::logic_error("reset-init: nothing answers at " + hex(address));
    };
    poke(soc::Watchdog::BASE + soc::Watchdog::WTCON, 0);
    const std::vector<std::uint32_t> values = memoryControllerValues();
    for (std::uint32_t i = 0; i < values.size(); ++i)
        poke(kMemoryControllerBase + 4 * i, values[i]);
}

std::vector<std::uint32_t> Board::memoryControllerValues() const {
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < kMemoryControllerRegisters; ++i)
        values.push_back(readWord(flash_, memconValues_ + 4 * i));
    return values;
}

void Board::afterChipReset() {
    // The chip forgot what the board's devices drive into its pins.
    gpio_->setInput('G', 1, !keypad_.anyDown());
    buttons_.refresh();
    if (leds_.update()) {
        const auto lit = leds_.lit();
        record("leds", std::string(lit[0] ? "1" : "0") + " " + (lit[1] ? "1" : "0"));
    }
    checkDisplay();
}

void Board::checkDisplay() {
    const bool on = lcd_->displayOn();
    if (on == displayWasOn_) return;
    displayWasOn_ = on;
    record("lcd", on ? "on" : "off");
}

int Board::onException(std::function<void(cpu::Exception, std::uint32_t)> listener) {
    exceptionListeners_.emplace(nextListenerId_, std::move(listener));
    return nextListenerId_++;
}

bool Board::stoppedForGood() {
    constexpr std::uint32_t kInterruptsMasked = cpu::kIrqDisable | cpu::kFiqDisable;
    if ((cpu_->cpsr() & kInterruptsMasked) != kInterruptsMasked) return false;
    if (watchdog_->resetArmed()) return false;
    const std::uint32_t pc = cpu_->reg(15);
    const bool thumb = cpu_->thumb();
    const std::uint8_t* code = memory_.hostPointer(pc, thumb ? 2 : 4);
    if (code == nullptr) return false;
    if (thumb) {
        std::uint16_t halfword = 0;
        std::memcpy(&halfword, code, 2);
        return halfword == 0xE7FE;  // b .
    }
    std::uint32_t word = 0;
    std::memcpy(&word, code, 4);
    return word == 0xEAFFFFFE;  // b . (always)
}

bool Board::displayOn() const {
    return lcd_->displayOn();
}

PanelFrame Board::panel() {
    // The panel is 320x240 whatever the controller is programmed for: a smaller picture
    // leaves the rest white, a larger one is cut off.
    PanelFrame panel;
    panel.grey.assign(std::size_t{panel.width} * panel.height, 0);
    if (!lcd_->displayOn()) return panel;
    const soc::LcdController::Frame frame = lcd_->frame();
    const unsigned width = std::min(frame.width, panel.width);
    const unsigned height = std::min(frame.height, panel.height);
    if (frame.grey.size() < std::size_t{frame.width} * frame.height) return panel;
    for (unsigned y = 0; y < height; ++y) {
        std::copy_n(frame.grey.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * frame.width),
                    width,
                    panel.grey.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * panel.width));
    }
    return panel;
}

void Board::applyPendingReset() {
    if (!resetPending_) return;
    resetPending_ = false;
    ++watchdogResets_;
    record("reset", "watchdog");
    reset();
    resetHappened_ = true;
}

// --- breakpoints and hooks ---------------------------------------------------------------

void Board::addBreakpointReference(std::uint32_t address) {
    if (breakpointReferences_[address]++ == 0) cpu_->addBreakpoint(address);
}

void Board::removeBreakpointReference(std::uint32_t address) {
    auto it = breakpointReferences_.find(address);
    if (it == breakpointReferences_.end()) return;
    if (--it->second == 0) {
        cpu_->removeBreakpoint(address);
        breakpointReferences_.erase(it);
    }
}

int Board::addHook(std::uint32_t address, std::function<void()> callback) {
    const int id = nextHookId_++;
    hooks_.emplace(id, Hook{id, address, std::move(callback)});
    hookIdsAt_.emplace(address, id);
    addBreakpointReference(address);
    return id;
}

void Board::removeHook(int id) {
    auto it = hooks_.find(id);
    if (it == hooks_.end()) return;
    const std::uint32_t address = it->second.address;
    auto [first, last] = hookIdsAt_.equal_range(address);
    for (auto at = first; at != last; ++at) {
        if (at->second == id) {
            hookIdsAt_.erase(at);
            break;
        }
    }
    hooks_.erase(it);
    removeBreakpointReference(address);
}

bool Board::handleBreakpoints(Stop& reason) {
    const std::uint32_t pc = cpu_->reg(15);
    if (!breakpointReferences_.contains(pc)) return false;
    if (pc == handledPc_ && cpu_->instructions() == handledInstructions_) return false;
    handledPc_ = pc;
    handledInstructions_ = cpu_->instructions();

    // Hooks first (in the order they were added, a snapshot: callbacks may add or remove hooks).
    std::vector<int> ids;
    auto [first, last] = hookIdsAt_.equal_range(pc);
    for (auto at = first; at != last; ++at) ids.push_back(at->second);
    for (int id : ids) {
        auto it = hooks_.find(id);
        if (it == hooks_.end()) continue;
        std::function<void()> callback = it->second.callback;
        callback();
    }
    if (pc == bootHandlerStop_) {
        BootHandlerReport report;
        report.kind = cpu_->reg(0);
        report.name = boot_info::kindName(report.kind);
        report.address = cpu_->reg(1);
        report.linkRegister = cpu_->reg(2);
        report.time = clock_.seconds();
        lastBootHandler_ = report;
        record("boot", report.name + " " + hex(report.address));
        diagnose(timeStamp() + "boot firmware default handler entered: " + report.name + " at " +
                 hex(report.address));
        for (auto& listener : bootListeners_) listener(report);
        reason = Stop::BootHandler;
        return true;
    }
    if (stopRequested_) {
        reason = Stop::Requested;
        return true;
    }
    return false;
}

// --- run loop ----------------------------------------------------------------------------

void Board::requestStop() {
    stopRequested_ = true;
    if (running_) cpu_->endRun();
}

Board::Stop Board::run(double limitSeconds, std::optional<std::uint32_t> targetAddress,
                       const std::function<bool()>* condition, double granularitySeconds) {
    if (running_)
        throw std::logic_error("a board run operation was started from inside another one");
    stopRequested_ = false;
    resetHappened_ = false;
    if (targetAddress) addBreakpointReference(*targetAddress);
    const std::uint32_t startPc = cpu_->reg(15);
    const std::uint64_t startInstructions = cpu_->instructions();
    const bool unlimited = std::isinf(limitSeconds);
    Stop reason = Stop::Time;

    auto finish = [&](Stop result) {
        running_ = false;
        if (targetAddress) removeBreakpointReference(*targetAddress);
        stopRequested_ = false;
        return result;
    };

    for (;;) {
        clock_.runDueEvents();
        dropFinishedActions();
        applyPendingReset();
        if (resetHappened_ && stopOnReset_) return finish(Stop::Reset);
        if (stopRequested_) return finish(Stop::Requested);
        if (handleBreakpoints(reason)) return finish(reason);
        if (targetAddress && cpu_->reg(15) == *targetAddress &&
            !(cpu_->reg(15) == startPc && cpu_->instructions() == startInstructions)) {
            return finish(Stop::Reached);
        }
        if (condition != nullptr && (*condition)()) return finish(Stop::Reached);

        const bus::Cycles now = cpu_->cycles();
        bus::Cycles limit =
            unlimited ? std::numeric_limits<bus::Cycles>::max() : clock_.cyclesAt(limitSeconds);
        if (now >= limit) return finish(Stop::Time);
        if (condition != nullptr)
            limit = std::min(limit,
                             now + std::max<bus::Cycles>(1, clock_.cyclesFor(granularitySeconds)));
        limit = std::min(limit, clock_.nextEventTime());
        if (limit <= now) continue;  // an event is due now

        runLimit_ = limit;
        running_ = true;
        cpu_->run(limit);
        running_ = false;
    }
}

Board::Stop Board::runUntilCycle(bus::Cycles limit) {
    return runUntilTime(clock_.secondsAt(limit));
}

Board::Stop Board::runUntilTime(double seconds) {
    return run(seconds, std::nullopt, nullptr, 0.0);
}

Board::Stop Board::runToAddress(std::uint32_t address, double timeLimitSeconds) {
    return run(clock_.seconds() + timeLimitSeconds, address, nullptr, 0.0);
}

Board::Stop Board::runUntil(const std::function<bool()>& condition, double timeLimitSeconds,
                            double granularitySeconds) {
    return run(clock_.seconds() + timeLimitSeconds, std::nullopt, &condition, granularitySeconds);
}

void Board::step() {
    dropFinishedActions();
    clock_.runDueEvents();
    applyPendingReset();
    running_ = true;
    runLimit_ = std::numeric_limits<bus::Cycles>::max();
    cpu_->step();
    running_ = false;
    clock_.runDueEvents();
    applyPendingReset();
}

void Board::stepHoldingInterrupts() {
    // Events due now first, so that none of them changes the interrupt lines between the
    // masking and the instruction; then the lines as the controller drives them.
    clock_.runDueEvents();
    cpu_->setIrq(false);
    cpu_->setFiq(false);
    step();
    cpu_->setIrq(interrupts_->irqLine());
    cpu_->setFiq(interrupts_->fiqLine());
}

// --- timed actions and inputs ------------------------------------------------------------

void Board::at(double seconds, std::function<void()> action, std::string_view name) {
    const std::uint64_t id = nextActionId_++;
    auto event = std::make_unique<bus::Event>(
        clock_, std::string(name) + " #" + std::to_string(id),
        [this, id](bus::Cycles) { runTimedAction(id); }, false);
    bus::Event& scheduled = *event;
    timedActions_.emplace(id, TimedAction{std::move(event), std::move(action)});
    scheduled.scheduleAtTime(seconds);
}

void Board::runTimedAction(std::uint64_t id) {
    // The event is running: it is dropped later by the run loop, not from inside its own
    // handler.
    const std::function<void()> action = std::move(timedActions_.at(id).action);
    finishedActions_.push_back(id);
    action();
}

void Board::dropFinishedActions() {
    for (std::uint64_t id : finishedActions_) timedActions_.erase(id);
    finishedActions_.clear();
    for (std::uint64_t id : finishedContacts_) contacts_.erase(id);
    finishedContacts_.clear();
}

// SplitMix64: a fixed, portable sequence for a seed (the standard library's distributions
// may differ between implementations), as a fraction in [0, 1).
double Board::nextBounceFraction() {
    bounceGenerator_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = bounceGenerator_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void Board::scheduleContact(Contact contact, double when) {
    const std::uint64_t id = nextInputId_++;
    std::string name = contact.key < Keypad::kKeys  ? "key " + std::to_string(contact.key)
                       : contact.key == kLeftButton ? std::string("left button")
                                                    : std::string("right button");
    name += contact.bounces ? (contact.closed ? " press" : " release") : " bounce";
    auto event = std::make_unique<bus::Event>(clock_, name + " #" + std::to_string(id),
                                              [this, id](bus::Cycles) { applyContact(id); });
    bus::Event& scheduled = *event;
    contacts_.emplace(id, ScheduledContact{contact, std::move(event)});
    scheduled.scheduleAtTime(when);
}

void Board::applyContact(std::uint64_t id) {
    const Contact contact = contacts_.at(id).contact;
    finishedContacts_.push_back(id);  // dropped by the run loop, not from inside its event
    applyContact(contact);
}

void Board::applyContact(const Contact& contact) {
    if (contact.bounces) {  // a press or release, not one of its bounces: an event
        if (contact.key < Keypad::kKeys)
            recordKey(contact.key, contact.closed);
        else
            recordButton(contact.key == kLeftButton ? Button::Left : Button::Right, contact.closed);
    }
    if (contact.key < Keypad::kKeys) {
        keypad_.setContact(contact.key, contact.closed);
    } else {
        buttons_.setContact(contact.key == kLeftButton ? Button::Left : Button::Right,
                            contact.closed);
    }
    if (!contact.bounces || !options_.contactBounce) return;
    // An even number of changes at random instants within the bounce time, so the contact
    // ends as the press or release left it.
    const double span = options_.contactBounce->milliseconds / 1000.0;
    const unsigned changes =
        2 * (1 + static_cast<unsigned>(nextBounceFraction() * kMostBouncePairs));
    std::vector<double> offsets(changes);
    for (double& offset : offsets) offset = span * (1.0 - nextBounceFraction());
    std::sort(offsets.begin(), offsets.end());
    bool level = contact.closed;
    for (double offset : offsets) {
        level = !level;
        scheduleContact({contact.key, level, false, contact.when}, contact.when + offset);
    }
}

void Board::pressKey(unsigned key, double when, double hold) {
    if (key >= Keypad::kKeys)
        throw std::out_of_range("keypad key " + std::to_string(key) + " (keys are 0..15)");
    when = std::max(when, clock_.seconds());
    hold = holdThroughBounce(options_.contactBounce, hold);
    scheduleContact({key, true, true, when}, when);
    scheduleContact({key, false, true, when + hold}, when + hold);
}

void Board::pressButton(Button button, double when, double hold) {
    when = std::max(when, clock_.seconds());
    hold = holdThroughBounce(options_.contactBounce, hold);
    const unsigned which = button == Button::Left ? kLeftButton : kRightButton;
    scheduleContact({which, true, true, when}, when);
    scheduleContact({which, false, true, when + hold}, when + hold);
}

void Board::setKeyDown(unsigned key, bool down) {
    applyContact(Contact{key, down, true, clock_.seconds()});
}

void Board::setAdcInput(unsigned channel, std::uint32_t level, double when) {
    if (channel >= soc::Adc::kInputs)
        throw std::out_of_range("ADC input " + std::to_string(channel) + " (inputs are 0..7)");
    at(std::max(when, clock_.seconds()),
       [this, channel, level] { adc_->setInput(channel, level); });
}

void Board::setButtonDown(Button button, bool down) {
    applyContact(
        Contact{button == Button::Left ? kLeftButton : kRightButton, down, true, clock_.seconds()});
}

void Board::recordKey(unsigned key, bool down) {
    record("key", std::string(1, "0123456789ABCDEF"[key & 0xF]) + (down ? " down" : " up"));
}

void Board::recordButton(Button button, bool down) {
    record("button",
           std::string(button == Button::Left ? "left" : "right") + (down ? " down" : " up"));
}

void Board::consoleInput(std::string_view bytes, double when) {
    if (bytes.empty()) return;
    if (!consoleQueue_.empty() && consoleQueue_.back().earliest >= when)
        consoleQueue_.back().bytes.append(bytes);  // no byte of it may come any earlier
    else
        consoleQueue_.push_back({when, std::string(bytes)});
    if (!consoleDelivering_) {
        consoleDelivering_ = true;
        consoleEvent_.scheduleAtTime(consoleQueue_.front().earliest);
    }
}

void Board::deliverConsoleInput() {
    // One character now, the next one a character time later (or at its own time). The
    // sender holds a character back while the receiver is off or full, as a terminal with
    // hardware flow control would, and offers it again ten character times later.
    const bus::Cycles characterTime = std::max<bus::Cycles>(1, uart0_->characterTime());
    const auto byte = static_cast<std::uint8_t>(consoleQueue_.front().bytes[consoleNext_]);
    if (!uart0_->readyToReceive() || !uart0_->receive(byte)) {
        consoleEvent_.scheduleAtTime(clock_.secondsAt(clock_.now() + 10 * characterTime));
        return;
    }
    if (++consoleNext_ >= consoleQueue_.front().bytes.size()) {
        consoleQueue_.pop_front();
        consoleNext_ = 0;
    }
    if (consoleQueue_.empty()) {
        consoleDelivering_ = false;
        return;
    }
    const double lineFree = clock_.secondsAt(clock_.now() + characterTime);
    consoleEvent_.scheduleAtTime(std::max(lineFree, consoleQueue_.front().earliest));
}

// --- snapshots ---------------------------------------------------------------------------

void Board::state(StateArchive& archive) {
    if (running_) throw std::logic_error("a board snapshot was asked for inside a run operation");
    dropFinishedActions();
    cpu_->state(archive);
    for (soc::Device* device : devices_) {
        const StateArchive::Part part(archive, device->name());
        device->state(archive);
    }
    {
        const StateArchive::Part part(archive, "board");
        segs_.state(archive);
        keypad_.state(archive);
        buttons_.state(archive);
        leds_.state(archive);
        archive.block("flash", flash_.data(), flash_.size());
        archive.block("sdram", sdram_.data(), sdram_.size());
        archive.text("console", console_);
        archive.text("console1", console1_);
        archive.field("bounceGenerator", bounceGenerator_);
        std::uint64_t count = events_.size();
        archive.field("deviceEvents", count);
        events_.resize(static_cast<std::size_t>(count));
        for (DeviceEvent& event : events_) {
            archive.field("time", event.time);
            archive.text("device", event.device);
            archive.text("state", event.state);
        }
        archive.field("displayWasOn", displayWasOn_);
        archive.field("segsSeen", segsSeen_);
        archive.field("lastSegs", lastSegs_);
        archive.field("watchdogResets", watchdogResets_);
        archive.field("reportedAborts", reportedAborts_);
        archive.field("handledPc", handledPc_);
        archive.field("handledInstructions", handledInstructions_);
        count = consoleQueue_.size();
        archive.field("consoleQueue", count);
        consoleQueue_.resize(static_cast<std::size_t>(count));
        for (PendingInput& input : consoleQueue_) {
            archive.field("earliest", input.earliest);
            archive.text("bytes", input.bytes);
        }
        archive.field("consoleNext", consoleNext_);
        archive.field("consoleDelivering", consoleDelivering_);

        // The contacts still to come, each with its event (scheduled by the clock below).
        archive.field("nextInputId", nextInputId_);
        count = contacts_.size();
        archive.field("contacts", count);
        std::vector<std::pair<std::uint64_t, Contact>> contacts;
        for (const auto& [id, scheduled] : contacts_) contacts.emplace_back(id, scheduled.contact);
        contacts.resize(static_cast<std::size_t>(count));
        for (auto& [id, contact] : contacts) {
            archive.field("id", id);
            archive.field("contact", contact);
        }
        if (archive.restoring()) {
            contacts_.clear();
            const std::uint64_t next = nextInputId_;
            for (const auto& [id, contact] : contacts) {
                nextInputId_ = id;
                scheduleContact(contact, 0.0);  // its due time comes with the clock's state
            }
            nextInputId_ = next;
        }
    }
    clock_.state(archive);
}

}  // namespace emu::board
