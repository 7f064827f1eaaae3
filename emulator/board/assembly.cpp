/*
 * Builds the emulated board and keeps the lists through which it is reset and saved. The
 * constructor copies the boot image into flash and checks its information block, then creates the
 * devices, then maps them on the bus and connects their callbacks; each stage uses objects made by
 * the one before. The entry mode and address live as words inside the flash bytes, where the
 * setters patch them. Resetting walks the blocks that mapDevices collected, while a snapshot walks
 * the device list.
 */
#include "board/assembly.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>

#include "board/boot_info.h"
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

// 1 BWSCON, 8 BANKCON, REFRESH, BANKSIZE and 2 MRSRB words make 13, so the table takes 52 bytes.
constexpr std::uint32_t kMemoryControllerRegisters = 13;  // BWSCON .. MRSRB7

// memcpy allows an offset of any alignment. There is no bounds check, so the caller must keep
// offset + 4 within the vector.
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
    // `badByte` is the index within the word, 0 to 3. The span points into the board's SDRAM
    // vector, which therefore must not be resized while this block exists.
    BadCell(std::span<std::uint8_t> word, std::uint32_t badByte) : word_(word), badByte_(badByte) {}
    std::string_view name() const override { return "SDRAM"; }
    std::uint32_t span() const override { return 4; }
    // Builds the value with the lowest address in the lowest bits and flips the bad bit on the
    // way. With badByte 1 and a word of zeros, a 4-byte read gives 0x00000100 and a byte read at
    // offset 1 gives 1. Offset plus size must stay within 4.
    std::uint32_t read(std::uint32_t offset, unsigned size) override {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            std::uint8_t byte = word_[offset + i];
            if (offset + i == badByte_) byte ^= 1;
            value |= std::uint32_t{byte} << (8 * i);
        }
        return value;
    }
    // Stores the true value; the inversion happens only on reading, so writing a value back does
    // not repair the cell.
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

// The system bus as the DMA masters see it.
class Assembly::MasterPort final : public soc::MemoryPort {
public:
    // Keeps a reference to the map, which Assembly declares ahead of this port so that it is built
    // earlier and destroyed later.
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
class Assembly::ObservedBlock final : public bus::RegisterBlock {
public:
    ObservedBlock(bus::RegisterBlock& inner, std::function<void()> afterWrite)
        : inner_(inner), afterWrite_(std::move(afterWrite)) {}
    std::string_view name() const override { return inner_.name(); }
    std::uint32_t span() const override { return inner_.span(); }
    std::uint32_t read(std::uint32_t offset, unsigned size) override {
        return inner_.read(offset, size);
    }
    // The inner block takes the write first, so the callback sees the registers as they are
    // afterwards.
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override {
        inner_.write(offset, value, size);
        afterWrite_();
    }
    // Does not call afterWrite_: a reset is not reported as a write.
    void reset() override { inner_.reset(); }
    cpu::SteadyRead steadyRead(std::uint32_t offset, unsigned size) override {
        return inner_.steadyRead(offset, size);
    }

private:
    bus::RegisterBlock& inner_;
    std::function<void()> afterWrite_;
};

// Members are initialised in the order the class declares them. The keypad, button and LED
// callbacks dereference gpio_, which is created further down in the body, so none of them may run
// before then. They also capture `this`, as the later ones do, which is one reason the class
// cannot be copied. Flash starts as 0xFF, the erased state, and the image overwrites its
// beginning.
Assembly::Assembly(EntryMode entryMode, std::optional<std::uint32_t> badSdramCell, bool fastForward,
                   bool jit)
    : flash_(kFlashSize, 0xFF),
      sdram_(kSdramSize, 0),
      clock_(kCrystalHz),
      cpu_(std::make_unique<cpu::Arm7tdmi>(memory_)),
      masterPort_(std::make_unique<MasterPort>(memory_)),
      keypad_([this](bool level) { gpio_->setInput('G', 1, level); }),
      buttons_([this](unsigned pin, bool level) { gpio_->setInput('G', pin, level); }),
      // An LED lights only while its pin is an output driven low (as a chip select or an
      // input the pin idles high).
      leds_([this](unsigned pin) {
          // A low output yields false, the lit state; a pin in another mode yields true whatever
          // its level.
          return gpio_->pinMode('B', pin) != soc::Gpio::PinMode::Output ||
                 gpio_->pinLevel('B', pin);
      }) {
    cpu_->setFastForward(fastForward);
    cpu_->setJit(jit);
    const std::span<const std::uint8_t> rom = bootromImage();
    // Checked before the copy and the reads below: a larger image would overrun flash, a smaller
    // one would not hold the whole information block.
    if (rom.size() < boot_info::kEnd || rom.size() > flash_.size()) {
        throw std::logic_error("the embedded boot firmware image is missing or malformed");
    }
    std::copy(rom.begin(), rom.end(), flash_.begin());
    // The magic word is tested before the other fields, since without it their contents mean
    // nothing.
    if (readWord(flash_, boot_info::kMagicOffset) != boot_info::kMagic) {
        throw std::logic_error("the embedded boot firmware has no boot information block");
    }
    callReturnTrap_ = readWord(flash_, boot_info::kCallReturnTrap);
    bootHandlerStop_ = readWord(flash_, boot_info::kHandlerStop);
    // An address in the firmware, and equally an offset into flash_, because flash is mapped at 0.
    memconValues_ = readWord(flash_, boot_info::kMemconValues);
    if (memconValues_ + kMemoryControllerRegisters * 4 > rom.size())
        throw std::logic_error("the boot firmware's memory-controller table lies outside it");
    // Has to follow the copy of the image, which would overwrite the mode word.
    setEntryMode(entryMode);

    clock_.attachCounter(&cpu_->cycles());
    // Comes first among the devices because most of the others take a reference to it.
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
    // The listener is looked up at the time of each write, so it can be set after construction,
    // replaced, or left empty.
    lcdObserved_ = std::make_unique<ObservedBlock>(*lcd_, [this] {
        if (lcdWritten_) lcdWritten_();
    });

    // This order is the order of the parts in a snapshot, so moving an entry changes the
    // snapshot's layout.
    devices_ = {interrupts_.get(), clockPower_.get(), watchdog_.get(), gpio_.get(), timers_.get(),
                uart0_.get(),      uart1_.get(),      rtc_.get(),      iic_.get(),  sio_.get(),
                bdma0_.get(),      bdma1_.get(),      iis_.get(),      adc_.get(),  zdma0_.get(),
                zdma1_.get(),      lcd_.get()};
    // Needs the devices and lcdObserved_ to exist. It also creates the register files, which is
    // why they join devices_ only afterwards.
    mapDevices(badSdramCell);
    for (const auto& file : registerFiles_) devices_.push_back(file.get());
    wire();
}

// Defined here because the header only forward-declares the device types, and unique_ptr needs the
// complete type to delete them.
Assembly::~Assembly() = default;

void Assembly::mapDevices(std::optional<std::uint32_t> badSdramCell) {
    memory_.addMemory("flash", kFlashBase, flash_, false, kFlashWaits);
    if (badSdramCell) {
        // The word holding the bad cell is answered by a block of its own; the SDRAM on
        // either side stays plain memory.
        const std::uint32_t cell = *badSdramCell;
        // The first test keeps the subtraction in the second from wrapping below zero.
        if (cell < kSdramBase || cell - kSdramBase >= kSdramSize)
            throw std::invalid_argument("the bad SDRAM cell " + hex(cell) + " is not in SDRAM");
        // Rounds down to the word: cell 0x0C001236 has offset 0x1236, so the word starts at 0x1234
        // and the bad byte is number 2.
        const std::uint32_t word = (cell - kSdramBase) & ~3u;
        const std::span<std::uint8_t> sdram(sdram_);
        // A bad cell in the first word leaves nothing below it, so no empty range is mapped; the
        // test after the device does the same for the last word, 0x7FFFFC.
        if (word > 0) memory_.addMemory("SDRAM", kSdramBase, sdram.first(word), true, kSdramWaits);
        badCell_ = std::make_unique<BadCell>(sdram.subspan(word, 4), cell & 3u);
        // Uses the SDRAM wait states, so the replaced word costs the same time as its neighbours.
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
        // Only the bus gets the observing wrapper. The reset list and the debugger's list hold the
        // device itself, so a chip reset does not trigger the callback.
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
        // The vector holds pointers, so its growth leaves the register files where they are and
        // the addresses already handed out stay valid.
        registerFiles_.push_back(std::move(block));
        chip(base, *registerFiles_.back());
    };
    // Built in place: a device's register table refers to the device.
    using soc::RegisterFile;
    // `new` applied to the returned temporary constructs the object directly on the heap, whereas
    // make_unique would have to move it and leave its table referring to the old place.
    plain(RegisterFile::SYSCFG_BASE,
          std::unique_ptr<RegisterFile>(new RegisterFile(RegisterFile::systemConfiguration())));
    plain(RegisterFile::SBUSCON_BASE,
          std::unique_ptr<RegisterFile>(new RegisterFile(RegisterFile::busPriority())));
    plain(RegisterFile::MEMORY_CONTROLLER_BASE,
          std::unique_ptr<RegisterFile>(new RegisterFile(RegisterFile::memoryController())));
    // The calls above do not follow address order, so the sort has to come after the last of them.
    std::sort(mappedDevices_.begin(), mappedDevices_.end(),
              [](const MappedDevice& a, const MappedDevice& b) { return a.base < b.base; });

    // The latch and the keypad bypass `chip`, which keeps them out of the reset list: a chip reset
    // leaves them alone.
    memory_.addDevice(SevenSegment::kAddress, segs_, kBoardDeviceWaits,
                      bus::MemoryMap::DeviceAccess::WriteOnly);
    memory_.addDevice(Keypad::kAddress, keypad_, kBoardDeviceWaits,
                      bus::MemoryMap::DeviceAccess::ReadOnly);
}

void Assembly::wire() {
    interrupts_->onIrqLine([this](bool asserted) { cpu_->setIrq(asserted); });
    interrupts_->onFiqLine([this](bool asserted) { cpu_->setFiq(asserted); });
    // Idle mode stops the core through this callback; resetChip clears the halt again.
    clockPower_->onIdle([this] { cpu_->setHalted(true); });
    // The controller answers the fetch at the IRQ vector in vectored mode.
    memory_.setFetchInterceptor(
        cpu::exceptionVector(cpu::Exception::Irq), cpu::exceptionVector(cpu::Exception::Irq) + 4,
        [this](std::uint32_t address) { return interrupts_->vectoredFetch(address); });
    memory_.setPcSource([this] { return cpu_->currentInstructionAddress(); });
}

// Patches the flash bytes directly, since the map offers flash to the bus as read-only.
void Assembly::setEntryMode(EntryMode mode) {
    writeWord(flash_, boot_info::kEntryMode, modeBits(mode));
}

void Assembly::setEntryAddress(std::uint32_t address) {
    writeWord(flash_, boot_info::kEntryAddress, address);
}

std::uint32_t Assembly::entryAddress() const {
    return readWord(flash_, boot_info::kEntryAddress);
}

// Reads the table in the flash image, not the registers of the controller model. The constructor
// has checked that all 52 bytes lie inside the image, so no test is needed here.
std::vector<std::uint32_t> Assembly::memoryControllerValues() const {
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < kMemoryControllerRegisters; ++i)
        values.push_back(readWord(flash_, memconValues_ + 4 * i));
    return values;
}

// The blocks are reset before the pins are driven again, because the GPIO reset would discard the
// levels. The keypad line is active low: it goes high when no key is down. The halt is cleared
// because the CPU may have been in idle mode when the reset came.
void Assembly::resetChip() {
    for (bus::RegisterBlock* block : chipBlocks_) block->reset();
    cpu_->setHalted(false);
    cpu_->reset();
    // The chip forgot what the board's devices drive into its pins.
    gpio_->setInput('G', 1, !keypad_.anyDown());
    buttons_.refresh();
}

void Assembly::chipState(StateArchive& archive) {
    cpu_->state(archive);
    for (soc::Device* device : devices_) {
        // Lives for one pass of the loop, so the fields a device archives fall within the part
        // bearing its name.
        const StateArchive::Part part(archive, device->name());
        device->state(archive);
    }
}

// The order of the calls fixes the layout. Flash is included although the bus cannot write it,
// because the entry mode and entry address are stored there.
void Assembly::boardState(StateArchive& archive) {
    segs_.state(archive);
    keypad_.state(archive);
    buttons_.state(archive);
    leds_.state(archive);
    archive.block("flash", flash_.data(), flash_.size());
    archive.block("sdram", sdram_.data(), sdram_.size());
}

}  // namespace emu::board
