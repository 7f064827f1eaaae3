// The translator of hot code against the interpreter: two CPUs on two buses run the same
// program, one translating (setJit(true)) and one interpreting, and after every run() the
// test compares all that the translator promises to keep as interpreting keeps it: the stop
// reason, r0-r15, the CPSR, every bank's r8-r14 and SPSR, cycle and instruction counts,
// whether the core is halted, every memory byte, every slow-path bus access (address, value,
// size, kind, direction, and the cycle, instruction count and instruction making it) and the
// CPU's state archive byte for byte.
//
// Random programs are loops (nested loops, calls and returns, excursions into Thumb state,
// SWI and undefined instructions with handlers, mode changes) run in random slices of 1 to
// 100,000 cycles, so that run limits fall inside translated blocks; they also rewrite their
// own code and raise IRQ. A table of directed cases covers code rewritten by the program
// itself (words, halfwords, bytes; through the fast region and through the bus), by the
// outside between runs and by a device during a run, breakpoints, interrupts, halting,
// endRun()/setRunLimit() from a device, fast regions that change during a block, waiting
// loops, registers changed between runs, observers, step() and snapshots.
//
// S3CEV40_TRANSLATOR_PROGRAMS=N runs N random programs instead of the default few dozen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "arm_streams.h"
#include "common/state_archive.h"
#include "cpu/arm7tdmi.h"
#include "test_bus.h"

namespace emu::cpu::test {
namespace {

constexpr std::uint32_t kMemorySize = 0x20000;
constexpr std::uint32_t kCodeStart = 0x1000;
constexpr std::uint32_t kSubroutines = 0x8000;  // random programs' subroutines
constexpr std::uint32_t kCodeEnd = 0x10000;
constexpr std::uint32_t kSlots = 0x1F000;  // loop counters and saved return addresses
constexpr std::uint32_t kDevice = 0xF0000000;
constexpr std::uint64_t kSteadyPeriod = 50'000;

// Device registers (offsets in the TestBus device window) the directed programs write.
enum DeviceRegister : std::uint32_t {
    kRaiseIrq = 0x00,
    kLowerIrq = 0x04,
    kEndRun = 0x08,
    kLowerLimit = 0x0C,    // the run's limit becomes cycles() + the value written
    kCountingRead = 0x10,  // each read returns the number of reads before it
    kToggleFast = 0x14,    // the fast region disappears or comes back (generation bumped)
    kBumpGeneration = 0x18,
    kPatchCode = 0x1C,      // the value written is stored at codePatchAddress by the bus itself
    kHalt = 0x20,           // the CPU halts until an interrupt (a chip's idle mode)
    kAddBreakpoint = 0x24,  // a breakpoint at the address written
    kThrow = 0x28,          // the access fails with an exception (a model's fatal error)
    kSteady = 0x2C,         // reads (cycles / kSteadyPeriod) & 1, known ahead until it changes
};

// The exception vectors and handlers every program runs with: undefined instructions return
// to the next one; SWI returns to the next instruction in system mode (so that a program that
// entered user mode can leave it again); a data abort skips the aborting instruction; IRQ
// acknowledges the device and returns.
void installVectors(TestBus& bus) {
    bus.program(0x00, {
                          0xEAFFFFFE,  // reset:    b .
                          0xE1B0F00E,  // undef:    movs pc, lr
                          0xEA00003C,  // swi:      b 0x100
                          0xE25EF004,  // pabort:   subs pc, lr, #4
                          0xE25EF004,  // dabort:   subs pc, lr, #4
                          0xEAFFFFFE,  // reserved
                          0xEA000078,  // irq:      b 0x200
                          0xE25EF004,  // fiq:      subs pc, lr, #4
                      });
    bus.program(0x100, {
                           0xE14FD000,  // mrs  r13, spsr
                           0xE38DD01F,  // orr  r13, r13, #0x1F
                           0xE161F00D,  // msr  spsr_c, r13
                           0xE1B0F00E,  // movs pc, lr
                       });
    bus.program(0x200, {
                           0xE3A0D20F,  // mov  r13, #kDevice
                           0xE58DD004,  // str  r13, [r13, #4]   (kLowerIrq)
                           0xE25EF004,  // subs pc, lr, #4
                       });
}

// ---- Comparing the two CPUs ----

std::string archiveOf(Arm7tdmi& cpu) {
    StateArchive archive;
    cpu.state(archive);
    return archive.data();
}

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// The first field in which the translating CPU (j) differs from the interpreting one (i), or
// "" where they agree.
std::string firstDifference(Arm7tdmi& j, const TestBus& jBus, Arm7tdmi& i, const TestBus& iBus) {
    auto field = [](const std::string& name, std::uint64_t got, std::uint64_t expected) {
        return got == expected
                   ? std::string()
                   : name + ": translated " + hex(got) + ", interpreted " + hex(expected);
    };
    std::string d;
    for (unsigned n = 0; n < 16 && d.empty(); ++n) {
        d = field(n == 15 ? "next instruction (r15)" : "r" + std::to_string(n), j.reg(n), i.reg(n));
    }
    if (d.empty()) d = field("cpsr", j.cpsr(), i.cpsr());
    constexpr std::pair<Mode, const char*> kBanks[] = {{Mode::Usr, "usr"}, {Mode::Fiq, "fiq"},
                                                       {Mode::Irq, "irq"}, {Mode::Svc, "svc"},
                                                       {Mode::Abt, "abt"}, {Mode::Und, "und"}};
    for (const auto& [mode, name] : kBanks) {
        for (unsigned n = 8; n < 15 && d.empty(); ++n) {
            d = field(std::string(name) + " r" + std::to_string(n), j.bankedReg(mode, n),
                      i.bankedReg(mode, n));
        }
        if (d.empty() && mode != Mode::Usr) {
            d = field(std::string("spsr_") + name, j.bankedSpsr(mode), i.bankedSpsr(mode));
        }
    }
    if (d.empty()) d = field("cycles", j.cycles(), i.cycles());
    if (d.empty()) d = field("instructions", j.instructions(), i.instructions());
    if (d.empty()) d = field("halted", j.halted(), i.halted());
    if (!d.empty()) return d;
    if (jBus.memory != iBus.memory) {
        const auto [x, y] =
            std::mismatch(jBus.memory.begin(), jBus.memory.end(), iBus.memory.begin());
        return field("memory byte at " + hex(static_cast<std::uint64_t>(x - jBus.memory.begin())),
                     *x, *y);
    }
    const std::size_t accesses = std::min(jBus.log.size(), iBus.log.size());
    for (std::size_t n = 0; n < accesses; ++n) {
        const BusAccess& x = jBus.log[n];
        const BusAccess& y = iBus.log[n];
        const auto fields = [](const BusAccess& a) {
            return std::tuple(a.address, a.value, a.size, a.kind, a.write, a.fetch, a.cycle,
                              a.instructions, a.instruction);
        };
        if (fields(x) != fields(y)) {
            auto describe = [](const BusAccess& a) {
                return std::string(a.fetch   ? "fetch"
                                   : a.write ? "write"
                                             : "read") +
                       " of " + std::to_string(a.size) + " at " + hex(a.address) + " value " +
                       hex(a.value) + (a.kind == AccessKind::Sequential ? " S" : " N") +
                       " at cycle " + std::to_string(a.cycle) + " by the instruction at " +
                       hex(a.instruction) + " (instruction " + std::to_string(a.instructions) + ")";
            };
            return "bus access " + std::to_string(n) + ": translated " + describe(x) +
                   ", interpreted " + describe(y);
        }
    }
    if (jBus.log.size() != iBus.log.size()) {
        return field("bus accesses", jBus.log.size(), iBus.log.size());
    }
    const std::string ja = archiveOf(j);
    const std::string ia = archiveOf(i);
    if (ja != ia) {
        std::size_t at = 0;
        while (at < ja.size() && at < ia.size() && ja[at] == ia[at]) ++at;
        return "state archive differs at byte " + std::to_string(at);
    }
    return {};
}

struct DeviceFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One CPU on its own bus, with the device window answering for it.
struct Side {
    explicit Side(bool jit) {
        bus.annotate = [this](BusAccess& access) {
            access.cycle = cpu.cycles();
            access.instructions = cpu.instructions();
            access.instruction = cpu.currentInstructionAddress();
        };
        bus.logAccesses = true;
        cpu.setJit(jit);
        bus.deviceBase = kDevice;
        bus.device = [this](std::uint32_t address, std::uint32_t value, unsigned, bool write) {
            return device(address - kDevice, value, write);
        };
        bus.steady = [this](std::uint32_t address, unsigned) {
            if (address - kDevice != kSteady) return SteadyRead{};
            const std::uint64_t period = cpu.cycles() / kSteadyPeriod;
            return SteadyRead{true, static_cast<std::uint32_t>(period & 1),
                              (period + 1) * kSteadyPeriod};
        };
    }
    std::uint32_t device(std::uint32_t offset, std::uint32_t value, bool write) {
        if (!write) {
            if (offset == kSteady)
                return static_cast<std::uint32_t>(cpu.cycles() / kSteadyPeriod & 1);
            return offset == kCountingRead ? reads++ : 0;
        }
        switch (offset) {
            case kRaiseIrq:
                cpu.setIrq(true);
                break;
            case kLowerIrq:
                cpu.setIrq(false);
                break;
            case kEndRun:
                cpu.endRun();
                break;
            case kLowerLimit:
                cpu.setRunLimit(cpu.cycles() + value);
                break;
            case kToggleFast:
                bus.fast = !bus.fast;
                ++bus.generation;
                break;
            case kBumpGeneration:
                ++bus.generation;
                break;
            case kPatchCode:
                bus.write32(codePatchAddress, value);
                break;
            case kHalt:
                cpu.setHalted(true);
                break;
            case kAddBreakpoint:
                cpu.addBreakpoint(value);
                break;
            case kThrow:
                throw DeviceFault("device fault at cycle " + std::to_string(cpu.cycles()));
            default:
                break;
        }
        return 0;
    }

    TestBus bus{kMemorySize};
    Arm7tdmi cpu{bus};
    std::uint32_t reads = 0;
    std::uint32_t codePatchAddress = 0;
};

// The translating and the interpreting CPU, set up alike.
class Pair {
public:
    template <typename F>
    void both(F&& f) {
        f(jit_);
        f(interpreter_);
    }
    Side& jit() { return jit_; }
    Side& interpreter() { return interpreter_; }

    // run(limit) on both; "" or what differs (the stop reason first).
    std::string run(std::uint64_t limit) {
        const StopReason j = jit_.cpu.run(limit);
        const StopReason i = interpreter_.cpu.run(limit);
        return compare(j, i);
    }
    std::string step() {
        jit_.cpu.step();
        interpreter_.cpu.step();
        return compare(StopReason::CycleLimit, StopReason::CycleLimit);
    }
    // run(limit) on both where a device may throw: the same exception, or none, on both.
    std::string runThrowing(std::uint64_t limit) {
        const auto attempt = [limit](Side& side) -> std::string {
            try {
                side.cpu.run(limit);
                return "no exception";
            } catch (const DeviceFault& fault) {
                return fault.what();
            }
        };
        const std::string j = attempt(jit_);
        const std::string i = attempt(interpreter_);
        if (j != i) return "translated: " + j + ", interpreted: " + i;
        return compare(StopReason::CycleLimit, StopReason::CycleLimit);
    }
    std::uint64_t cycles() const { return interpreter_.cpu.cycles(); }

private:
    std::string compare(StopReason j, StopReason i) {
        std::string d;
        if (j != i) {
            d = "stop reason: translated " + std::to_string(static_cast<int>(j)) +
                ", interpreted " + std::to_string(static_cast<int>(i));
        } else {
            d = firstDifference(jit_.cpu, jit_.bus, interpreter_.cpu, interpreter_.bus);
        }
        jit_.bus.log.clear();
        interpreter_.bus.log.clear();
        return d;
    }

    Side jit_{true};
    Side interpreter_{false};
};

bool translatorAvailable() {
    return Arm7tdmi::jitAvailable();
}

// ---- Random loop programs ----

// A random program at kCodeStart shaped so that its code runs many times: a body of random
// instructions and structures, repeated forever. Loops count in memory at kSlots (the body
// may write any register), subroutines (at kSubroutines, called with BL) save LR there too.
class LoopProgram {
public:
    explicit LoopProgram(std::uint32_t seed) : gen_(seed) {
        Code main{kCodeStart, {}};
        while (main.words.size() < 400) body(main, 0);
        main.words.push_back(branch(main.here(), kCodeStart, 0xEA000000));  // b start
        main_ = std::move(main.words);
    }

    void load(TestBus& bus) const {
        bus.program(kCodeStart, main_);
        bus.program(kSubroutines, subroutines_.words);
    }

    // Every word with its address and disassembly (Thumb stretches as Thumb).
    std::string listing() const {
        std::ostringstream text;
        auto list = [&](std::uint32_t base, const std::vector<std::uint32_t>& words) {
            for (std::size_t n = 0; n < words.size(); ++n) {
                const auto address = static_cast<std::uint32_t>(base + n * 4);
                text << std::hex << address << ": " << words[n] << "  ";
                if (isThumb(address)) {
                    text << disassemble(words[n] & 0xFFFF, true, address) << " ; "
                         << disassemble(words[n] >> 16, true, address + 2);
                } else {
                    text << disassemble(words[n], false, address);
                }
                text << "\n";
            }
        };
        list(kCodeStart, main_);
        list(kSubroutines, subroutines_.words);
        return text.str();
    }

    // Addresses of ARM instructions of the main body (for breakpoints).
    std::uint32_t randomArmAddress(StreamGenerator& gen) const {
        for (;;) {
            const std::uint32_t a =
                kCodeStart + 4 * gen.random(static_cast<std::uint32_t>(main_.size()));
            if (!isThumb(a)) return a;
        }
    }

private:
    struct Code {
        std::uint32_t base;
        std::vector<std::uint32_t> words;
        std::uint32_t here() const { return base + static_cast<std::uint32_t>(words.size()) * 4; }
    };

    static std::uint32_t branch(std::uint32_t from, std::uint32_t to, std::uint32_t opcode) {
        return opcode | (((to - from - 8) >> 2) & 0xFFFFFF);
    }
    bool isThumb(std::uint32_t address) const {
        for (const auto& [begin, end] : thumb_) {
            if (address >= begin && address < end) return true;
        }
        return false;
    }
    std::uint32_t slot() {
        nextSlot_ += 4;
        return nextSlot_;  // offsets 4..0xFFC from kSlots, as LDR/STR immediates
    }

    void body(Code& code, unsigned depth) {
        const std::uint32_t items = 2 + gen_.random(8);
        // 0x1000 words at most (plus the ends of the loops around), far from the next area.
        for (std::uint32_t n = 0; n < items && code.words.size() < 0x1000; ++n) {
            switch (gen_.random(26)) {
                case 0:
                case 1:
                    if (depth < 3 && nextSlot_ < 0xDF0) {
                        loop(code, depth);
                        break;
                    }
                    [[fallthrough]];
                case 2:
                    if (depth < 3 && code.base == kCodeStart && nextSlot_ < 0xDF0 &&
                        subroutines_.words.size() < 0x1000) {
                        call(code, depth);
                        break;
                    }
                    [[fallthrough]];
                case 3:
                    thumbExcursion(code);
                    break;
                case 4:  // SWI
                    code.words.push_back(gen_.condition() << 28 | 0x0F000000u | gen_.any() >> 8);
                    break;
                case 5:  // undefined: the architecturally undefined space or a coprocessor
                    code.words.push_back(
                        gen_.coin()
                            ? (gen_.condition() << 28 | 0x06000010u | (gen_.any() & 0x01FFFF0Fu) |
                               gen_.random(8) << 5)
                            : (gen_.condition() << 28 | 0x0E000000u | (gen_.any() & 0x00FFFFFFu)));
                    break;
                case 6:
                    modeChange(code);
                    break;
                case 7:
                    extra(code);
                    break;
                case 8:
                    rewrittenSlot(code);
                    break;
                case 9:  // mov r0, #kDevice; str r0, [r0] (kRaiseIrq): taken where I is clear
                    code.words.push_back(0xE3A0020F);
                    code.words.push_back(gen_.condition() << 28 | 0x05800000u);
                    break;
                default:
                    gen_.armInstruction(code.words);
                    break;
            }
        }
    }

    // mov r0, #kSlots (0x1F000 = 0x1F ror 20).
    static constexpr std::uint32_t kSlotBase = 0xE3A00A1F;

    void loop(Code& code, unsigned depth) {
        const std::uint32_t counter = slot();
        code.words.push_back(kSlotBase);
        code.words.push_back(0xE3A01000u | (1 + gen_.random(depth == 0 ? 40 : 12)));  // mov r1, #N
        code.words.push_back(0xE5801000u | counter);  // str r1, [r0, #counter]
        const std::uint32_t head = code.here();
        body(code, depth + 1);
        code.words.push_back(kSlotBase);
        code.words.push_back(0xE5901000u | counter);                  // ldr  r1, [r0, #counter]
        code.words.push_back(0xE2511001u);                            // subs r1, r1, #1
        code.words.push_back(0xE5801000u | counter);                  // str  r1, [r0, #counter]
        code.words.push_back(branch(code.here(), head, 0x1A000000));  // bne head
    }

    void call(Code& code, unsigned depth) {
        const std::uint32_t saved = slot();
        const std::uint32_t entry = subroutines_.here();
        subroutines_.words.push_back(kSlotBase);
        subroutines_.words.push_back(0xE580E000u | saved);  // str lr, [r0, #saved]
        body(subroutines_, depth + 1);
        subroutines_.words.push_back(kSlotBase);
        subroutines_.words.push_back(0xE590E000u | saved);  // ldr lr, [r0, #saved]
        subroutines_.words.push_back(gen_.coin() ? 0xE12FFF1Eu : 0xE1A0F00Eu);  // bx lr; mov pc, lr
        // bl entry, under a random condition
        code.words.push_back(branch(code.here(), entry, gen_.condition() << 28 | 0x0B000000));
    }

    // add r0, pc, #1; bx r0; Thumb instructions (or a Thumb loop of them); bx pc (4-aligned);
    // back in ARM state.
    void thumbExcursion(Code& code) {
        code.words.push_back(0xE28F0001);
        code.words.push_back(0xE12FFF10);
        std::vector<std::uint16_t> halves;
        const std::uint32_t count = 1 + gen_.random(6);
        // Half of them loop in Thumb state, counting in a slot at 0x1FE00 + k (k < 256).
        const bool loop = gen_.coin() && thumbSlot_ < 0x100;
        const auto slotAddress = [&] {
            halves.push_back(0x21FF);                                           // movs r1, #0xFF
            halves.push_back(0x0249);                                           // lsls r1, r1, #9
            halves.push_back(static_cast<std::uint16_t>(0x3100 | thumbSlot_));  // adds r1, #k
        };
        std::size_t head = 0;
        if (loop) {
            halves.push_back(
                static_cast<std::uint16_t>(0x2000 | (1 + gen_.random(20))));  // movs r0
            slotAddress();
            halves.push_back(0x6008);  // str r0, [r1]
            head = halves.size();
        }
        for (std::uint32_t n = 0; n < count; ++n) gen_.thumbInstruction(halves);
        if (loop) {
            slotAddress();
            halves.push_back(0x6808);  // ldr  r0, [r1]
            halves.push_back(0x3801);  // subs r0, #1
            halves.push_back(0x6008);  // str  r0, [r1]
            const auto back =
                static_cast<std::int32_t>(head) - static_cast<std::int32_t>(halves.size()) - 2;
            halves.push_back(static_cast<std::uint16_t>(0xD100 | (back & 0xFF)));  // bne head
            thumbSlot_ += 4;
        }
        if (halves.size() % 2 != 0) halves.push_back(0x46C0);  // mov r8, r8
        halves.push_back(0x4778);                              // bx pc
        halves.push_back(0x46C0);
        const std::uint32_t begin = code.here();
        for (std::size_t n = 0; n < halves.size(); n += 2) {
            code.words.push_back(static_cast<std::uint32_t>(halves[n]) |
                                 static_cast<std::uint32_t>(halves[n + 1]) << 16);
        }
        thumb_.emplace_back(begin, code.here());
    }

    // Code that rewrites the instruction a few words on each time it passes (between two
    // data-processing operations that differ in bit 21: AND/EOR, SUB/RSB, ADD/ADC, ...):
    //   ldr r0, [pc, #slot]; eor r0, r0, #0x200000; str{cond} r0, [pc, #slot]; 0-3 others; slot
    void rewrittenSlot(Code& code) {
        const std::uint32_t between = gen_.random(4);
        code.words.push_back(0xE59F0004u + 4 * between);
        code.words.push_back(0xE2200602u);
        code.words.push_back(gen_.condition() << 28 |
                             (between == 0 ? 0x050F0004u : 0x058F0000u + 4 * (between - 1)));
        gen_.armFillers(code.words, between);
        static constexpr std::uint32_t kOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
        const std::uint32_t operand = gen_.coin()
                                          ? 1u << 25 | gen_.random(4096)
                                          : gen_.random(32) << 7 | gen_.random(4) << 5 | gen_.reg();
        code.words.push_back(gen_.condition() << 28 | kOps[gen_.random(12)] << 21 |
                             gen_.random(2) << 20 | gen_.reg() << 16 | gen_.reg() << 12 | operand);
    }

    // MSR CPSR_c to another mode with random I and F; user mode rarely (SWI leaves it).
    void modeChange(Code& code) {
        static constexpr std::uint32_t kModes[] = {0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F};
        const std::uint32_t mode = gen_.random(8) == 0 ? 0x10 : kModes[gen_.random(6)];
        code.words.push_back(gen_.condition() << 28 | 0x0321F000u | gen_.random(4) << 6 | mode);
    }

    // Forms the oracle test leaves out (the ARM7TDMI's answers are defined by the core):
    // PC read through a register-specified shift, STR of PC, LDM/STM with the base in the list
    // and write-back, user-bank transfers, MUL with Rd = Rm, the SPSR read and written, and
    // TST/TEQ/CMP/CMN with Rd = 15 (the CPSR restored from the SPSR without a branch).
    void extra(Code& code) {
        const std::uint32_t cond = gen_.condition() << 28;
        const std::uint32_t rn = gen_.reg();
        switch (gen_.random(8)) {
            case 0:
                code.words.push_back(cond | 0x008F0010u | gen_.random(2) << 20 |
                                     gen_.regExcept(rn) << 12 | gen_.reg() << 8 |
                                     gen_.random(4) << 5 | 15u);
                break;
            case 1:
                gen_.armBase(code.words, rn, true, true);
                code.words.push_back(cond | 0x0580F000u | rn << 16 | gen_.random(64) * 4);
                break;
            case 2: {
                gen_.armBase(code.words, rn, true, true);
                const std::uint32_t list = (gen_.any() & 0x7FFF) | 1u << rn;
                code.words.push_back(cond | 0x08200000u | gen_.random(2) << 24 |
                                     gen_.random(2) << 23 | gen_.random(2) << 20 | rn << 16 | list);
                break;
            }
            case 3: {
                gen_.armBase(code.words, rn, true, true);
                const std::uint32_t list = gen_.any() & 0x7FFF;
                code.words.push_back(cond | 0x08400000u | gen_.random(2) << 24 |
                                     gen_.random(2) << 23 | gen_.random(2) << 20 | rn << 16 |
                                     (list == 0 ? 0x4000u : list));
                break;
            }
            case 4: {
                const std::uint32_t rd = gen_.reg();
                code.words.push_back(cond | 0x00000090u | gen_.random(2) << 20 | rd << 16 |
                                     gen_.reg() << 8 | rd);
                break;
            }
            case 5:
                code.words.push_back(cond | 0x014F0000u | gen_.reg() << 12);  // mrs rd, spsr
                break;
            case 6:  // msr spsr_f, #flags
                code.words.push_back(cond | 0x0368F400u | gen_.random(16) << 4);
                break;
            default:  // tstp / teqp / cmpp / cmnp rn, #imm
                code.words.push_back(cond | 0x0310F000u | gen_.random(4) << 21 | rn << 16 |
                                     gen_.random(4096));
                break;
        }
    }

    StreamGenerator gen_;
    std::vector<std::uint32_t> main_;
    Code subroutines_{kSubroutines, {}};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> thumb_;
    std::uint32_t nextSlot_ = 0;
    std::uint32_t thumbSlot_ = 0;  // the next Thumb loop's counter: 0x1FE00 + thumbSlot_
};

unsigned programCount() {
    const char* setting = std::getenv("S3CEV40_TRANSLATOR_PROGRAMS");
    return setting != nullptr ? static_cast<unsigned>(std::strtoul(setting, nullptr, 10)) : 48;
}

TEST(TranslatorTest, RandomLoopsRunAsInterpreted) {
    if (!translatorAvailable()) GTEST_SKIP() << "no translator on this host";
    std::uint64_t translated = 0;
    const unsigned programs = programCount();
    for (std::uint32_t seed = 1; seed <= programs && !testing::Test::HasFailure(); ++seed) {
        const LoopProgram program(seed);
        StreamGenerator gen(seed * 7919u);
        // A third of the programs in fast memory, a third with only the code there (data
        // through the bus, every access seen), a third wholly in slow memory; wait states.
        const bool fast = seed % 3 != 0;
        const std::uint32_t fastEnd = seed % 3 == 1 ? kCodeEnd : ~0u;
        const std::uint32_t waits = gen.random(3);
        const bool fastForward = gen.coin();
        std::vector<std::uint32_t> breakpoints;
        if (gen.random(3) == 0) {
            for (std::uint32_t n = 1 + gen.random(3); n > 0; --n)
                breakpoints.push_back(program.randomArmAddress(gen));
        }
        std::vector<std::uint32_t> data;
        for (std::uint32_t a = kCodeEnd; a < kSlots; a += 4) data.push_back(gen.any());
        std::array<std::uint32_t, 15> regs{};
        for (auto& r : regs) r = gen.interesting();
        const std::uint32_t flags = gen.random(16) << 28;

        Pair pair;
        pair.both([&](Side& side) {
            side.bus.fast = fast;
            side.bus.fastEnd = fastEnd;
            side.bus.waitStates = waits;
            side.bus.fastWaitN = static_cast<std::uint8_t>(waits);
            side.bus.fastWaitS = static_cast<std::uint8_t>(waits / 2);
            installVectors(side.bus);
            program.load(side.bus);
            side.bus.program(kCodeEnd, data);
            side.cpu.setFastForward(fastForward);
            side.cpu.setCpsr(static_cast<std::uint32_t>(Mode::Svc) | kIrqDisable | kFiqDisable |
                             flags);
            for (unsigned r = 0; r < 15; ++r) side.cpu.setReg(r, regs[r]);
            side.cpu.setReg(15, kCodeStart);
            for (std::uint32_t b : breakpoints) side.cpu.addBreakpoint(b);
        });
        const std::uint64_t end = 1'000'000;
        for (unsigned run = 0; pair.cycles() < end; ++run) {
            // Slices of 1 cycle to 100,000, spread over the orders of magnitude.
            const std::uint64_t slice = 1 + gen.random(1u << (1 + gen.random(17))) % 100'000;
            const std::uint64_t limit = pair.cycles() + slice;
            // Now and then an IRQ from outside before the run (taken where I is clear), or
            // single steps instead of it.
            const std::uint32_t variation = gen.random(16);
            if (variation == 0) pair.both([](Side& side) { side.cpu.setIrq(true); });
            std::string difference;
            if (variation == 1) {
                for (std::uint32_t n = gen.random(8); n > 0 && difference.empty(); --n) {
                    difference = pair.step();
                }
            } else {
                difference = pair.run(limit);
            }
            if (!difference.empty()) {
                ADD_FAILURE() << "seed " << seed
                              << (!fast                 ? " slow"
                                  : fastEnd == kCodeEnd ? " fast code, slow data"
                                                        : " fast")
                              << " memory, " << waits << " wait states, fast-forward "
                              << (fastForward ? "on" : "off") << ", run " << run
                              << (variation == 1 ? " (single steps)" : " to cycle ")
                              << (variation == 1 ? std::string() : std::to_string(limit)) << ": "
                              << difference << "\nprogram:\n"
                              << program.listing();
                break;
            }
        }
        translated += pair.jit().cpu.translatedBlocks();
        EXPECT_EQ(pair.interpreter().cpu.translatedBlocks(), 0u);
    }
    std::printf("%llu blocks translated in %u programs\n",
                static_cast<unsigned long long>(translated), programs);
    // Fails against a translator that translates nothing (an interpreting stub): then this
    // test compared the interpreter with itself.
    EXPECT_GT(translated, 0u) << "the translator translated no block of " << programs
                              << " random loop programs";
}

// ---- Directed cases ----

// A hot loop with an event every 2^k iterations (r3 = 2^k - 1): STR r6, [r5] stores a value
// into code or a device register; LDR r7, [r11] reads data or a device register.
//   0x1000 L: add r4, r4, #1        0x1014    ldr  r7, [r11]
//   0x1004    ands r0, r4, r3       0x1018    add  r10, r10, r7
//   0x1008    streq r6, [r5]        0x101C    bl   S
//   0x100C    add r8, r8, #1        0x1020    b    L
//   0x1010    add r9, r9, #1        0x1100 S: add  r2, r2, #1 ; mov pc, lr
const std::vector<std::uint32_t> kHotLoop = {0xE2844001, 0xE0140003, 0x05856000,
                                             0xE2888001, 0xE2899001, 0xE59B7000,
                                             0xE08AA007, 0xEB000037, 0xEAFFFFF6};
constexpr std::uint32_t kSubroutine = 0x1100;
constexpr std::uint32_t kData = 0x10000;

// The ADD at `address` of the hot loop turned into a SUB.
std::uint32_t subInsteadOfAdd(std::uint32_t opcode) {
    return (opcode & ~0x01E00000u) | 2u << 21;
}

struct HotLoop {
    std::uint32_t eventAddress = kData + 0x100;  // r5
    std::uint32_t eventValue = 0;                // r6
    std::uint32_t readAddress = kData;           // r11
    std::uint32_t mask = 0x3F;                   // r3
    std::uint32_t mode = static_cast<std::uint32_t>(Mode::Sys) | kIrqDisable | kFiqDisable;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> patches;  // words changed in the loop
    std::uint32_t codePatchAddress = 0;                            // where kPatchCode stores
    bool writableFastRegion = true;  // false: stores into code take the bus's slow path
    std::uint32_t fastEnd = ~0u;     // where the fast region ends (in fast memory)
};

void setUp(Pair& pair, const HotLoop& loop, bool fast) {
    pair.both([&](Side& side) {
        side.bus.fast = fast;
        side.bus.waitStates = fast ? 0 : 1;
        installVectors(side.bus);
        side.bus.program(kCodeStart, kHotLoop);
        side.bus.program(kSubroutine, {0xE2822001, 0xE1A0F00E});
        for (const auto& [address, word] : loop.patches) side.bus.write32(address, word);
        side.codePatchAddress = loop.codePatchAddress;
        side.bus.fastWritable = loop.writableFastRegion;
        side.bus.fastEnd = loop.fastEnd;
        side.cpu.setCpsr(loop.mode);
        side.cpu.setReg(3, loop.mask);
        side.cpu.setReg(5, loop.eventAddress);
        side.cpu.setReg(6, loop.eventValue);
        side.cpu.setReg(11, loop.readAddress);
        side.cpu.setReg(15, kCodeStart);
    });
}

// Runs both in slices of very different sizes; "" or where they first differ.
std::string runSlices(Pair& pair, std::uint64_t total = 400'000) {
    static constexpr std::uint64_t kSlices[] = {1, 3, 17, 100'000, 64, 5'000, 2, 30'000};
    const std::uint64_t end = pair.cycles() + total;
    for (unsigned n = 0; pair.cycles() < end; ++n) {
        const std::uint64_t limit = std::min(end, pair.cycles() + kSlices[n % std::size(kSlices)]);
        if (std::string d = pair.run(limit); !d.empty()) {
            return "run " + std::to_string(n) + " to cycle " + std::to_string(limit) + ": " + d;
        }
    }
    return {};
}

struct DirectedCase {
    const char* name;
    HotLoop loop;
    // What happens after setUp; "" or the first difference. Default: runSlices.
    std::function<std::string(Pair&)> drive;
};

std::string rewriteBetweenRuns(Pair& pair) {
    if (std::string d = pair.run(pair.cycles() + 200'000); !d.empty()) return d;
    // Code changed from outside the CPU (a loader, DMA, a debugger): the loop's ADDs become
    // SUBs, in the loop and in the subroutine.
    for (std::uint32_t address : {0x100Cu, 0x1018u, kSubroutine}) {
        pair.both([&](Side& side) {
            side.bus.write32(address, subInsteadOfAdd(side.bus.read32(address)));
        });
    }
    return runSlices(pair);
}

std::string breakpointInHotLoop(Pair& pair) {
    if (std::string d = pair.run(pair.cycles() + 200'000); !d.empty()) return d;
    for (std::uint32_t address : {0x1010u, kSubroutine, 0x1000u}) {
        pair.both([&](Side& side) { side.cpu.addBreakpoint(address); });
        for (int hit = 0; hit < 3; ++hit) {
            if (std::string d = pair.run(pair.cycles() + 1'000'000); !d.empty()) return d;
            if (pair.jit().cpu.reg(15) != address) {
                return "the run did not stop at the breakpoint at " + hex(address) + " but at " +
                       hex(pair.jit().cpu.reg(15));
            }
        }
        pair.both([&](Side& side) { side.cpu.removeBreakpoint(address); });
        if (std::string d = runSlices(pair, 50'000); !d.empty()) return d;
    }
    return {};
}

std::string stepsAfterRuns(Pair& pair) {
    for (int round = 0; round < 3; ++round) {
        if (std::string d = pair.run(pair.cycles() + 100'000 + 7 * round); !d.empty()) return d;
        for (int n = 0; n < 40; ++n) {
            if (std::string d = pair.step(); !d.empty())
                return "step " + std::to_string(n) + ": " + d;
        }
    }
    return {};
}

// The state archive after a translated run restores into a fresh CPU (no translated code)
// that then goes on exactly as the interpreter does.
std::string snapshotAfterRun(Pair& pair) {
    if (std::string d = pair.run(pair.cycles() + 300'000); !d.empty()) return d;
    const std::string saved = archiveOf(pair.jit().cpu);
    if (saved != archiveOf(pair.interpreter().cpu)) return "the snapshots differ";
    Side restored(true);
    restored.bus.logAccesses = false;  // the pair's logs are emptied at each of its runs
    restored.bus.fast = pair.jit().bus.fast;
    restored.bus.waitStates = pair.jit().bus.waitStates;
    restored.bus.memory = pair.jit().bus.memory;
    StateArchive in(saved);
    restored.cpu.state(in);
    for (int n = 0; n < 20; ++n) {
        const std::uint64_t limit = pair.cycles() + 1 + 997 * n;
        restored.cpu.run(limit);
        if (std::string d = pair.run(limit); !d.empty()) return d;
        if (std::string d = firstDifference(restored.cpu, restored.bus, pair.interpreter().cpu,
                                            pair.interpreter().bus);
            !d.empty()) {
            return "restored CPU, run " + std::to_string(n) + ": " + d;
        }
    }
    return {};
}

// Loops of 45 data-processing instructions (every operation, S or not, conditions,
// immediates rotated or not, registers shifted by constants) and a branch back, longer than
// a translated block, one after the other: stretches where flags are set, overwritten in part
// (logical operations keep V, some keep C) or under a condition, and read.
std::string longStraightLoop(Pair& pair) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        StreamGenerator gen(seed);
        std::vector<std::uint32_t> code;
        for (int n = 0; n < 45; ++n) {
            const std::uint32_t op = gen.random(16);
            const std::uint32_t s = op >= 8 && op <= 11 ? 1u : gen.random(2);
            const std::uint32_t operand =
                gen.coin() ? 1u << 25 | gen.random(4096)
                           : gen.random(32) << 7 | gen.random(4) << 5 | gen.random(16);
            code.push_back(gen.condition() << 28 | op << 21 | s << 20 | gen.random(16) << 16 |
                           gen.reg() << 12 | operand);
        }
        code.push_back(0xEA000000u | ((-2 - static_cast<std::int32_t>(code.size())) & 0xFFFFFF));
        const std::uint32_t start = 0x3000 + 0x100 * seed;
        pair.both([&](Side& side) {
            side.bus.program(start, code);
            for (unsigned r = 0; r < 15; ++r) side.cpu.setReg(r, 0x9E3779B9u * (r + seed));
            side.cpu.setReg(15, start);
        });
        if (std::string d = runSlices(pair, 100'000); !d.empty()) {
            return "loop " + std::to_string(seed) + ": " + d;
        }
    }
    return {};
}

// An instruction that ends a block without branching, under a condition that fails: here
// MSRNE after a compare that sets Z. Execution goes on after it, at the ADD to r5.
std::string conditionalBlockEnd(Pair& pair) {
    pair.both([](Side& side) {
        side.bus.program(0x3000, {
                                     0xE2844001,  // add   r4, r4, #1     <- loop
                                     0xE1540004,  // cmp   r4, r4
                                     0x1328F20F,  // msrne cpsr_f, #0xF0000000
                                     0xE2855001,  // add   r5, r5, #1
                                     0xEAFFFFFA,  // b     loop
                                 });
        side.cpu.setReg(15, 0x3000);
    });
    return runSlices(pair, 100'000);
}

// A hot loop in Thumb state: loads, stores, LDMIA with write-back, flag-setting arithmetic, a
// conditional branch back and an unconditional one.
std::string thumbLoop(Pair& pair) {
    pair.both([](Side& side) {
        side.bus.programThumb(0x3000, {
                                          0x2501,  // movs  r5, #1
                                          0x042D,  // lsls  r5, r5, #16
                                          0x6828,  // ldr   r0, [r5]        <- loop
                                          0x3001,  // adds  r0, #1
                                          0x6028,  // str   r0, [r5]
                                          0xCD06,  // ldmia r5!, {r1, r2}
                                          0x3D08,  // subs  r5, #8
                                          0x1889,  // adds  r1, r1, r2
                                          0x0703,  // lsls  r3, r0, #28
                                          0xD1F8,  // bne   loop
                                          0x3401,  // adds  r4, #1
                                          0xE7F6,  // b     loop
                                      });
        side.cpu.setCpsr(side.cpu.cpsr() | kThumbBit);
        side.cpu.setReg(15, 0x3000);
    });
    return runSlices(pair);
}

// The device adds a breakpoint at 0x1010 every 64 iterations; each run stops there.
std::string breakpointsFromADevice(Pair& pair) {
    for (int n = 0; n < 40; ++n) {
        if (std::string d = pair.run(pair.cycles() + 100'000); !d.empty()) return d;
        if (pair.jit().cpu.reg(15) != 0x1010) return "no stop at the breakpoint the device added";
        pair.both([](Side& side) { side.cpu.clearBreakpoints(); });
    }
    return {};
}

// A device access throws in the middle of the loop; the next run goes on from there.
std::string deviceThrows(Pair& pair) {
    for (int n = 0; n < 40; ++n) {
        if (std::string d = pair.runThrowing(pair.cycles() + 20'000 + 3 * n); !d.empty()) {
            return "run " + std::to_string(n) + ": " + d;
        }
    }
    return {};
}

// A snapshot (state and memory) taken while the loop runs translated, restored into the
// same CPUs after the code changed and ran translated in its new form.
std::string snapshotRestoredOverOtherCode(Pair& pair) {
    if (std::string d = pair.run(pair.cycles() + 100'000); !d.empty()) return d;
    const std::string state = archiveOf(pair.interpreter().cpu);
    const std::vector<std::uint8_t> memory = pair.interpreter().bus.memory;
    for (std::uint32_t address : {0x100Cu, 0x1018u, kSubroutine}) {
        pair.both([&](Side& side) {
            side.bus.write32(address, subInsteadOfAdd(side.bus.read32(address)));
        });
    }
    if (std::string d = pair.run(pair.cycles() + 100'000); !d.empty()) return d;
    pair.both([&](Side& side) {
        side.bus.memory = memory;
        StateArchive in(state);
        side.cpu.state(in);
    });
    return runSlices(pair, 100'000);
}

// A loop polling a device register until its value changes, then waiting for the next
// change (fast-forward skips the polls where it is on).
std::function<std::string(Pair&)> pollingLoop(bool fastForward) {
    return [fastForward](Pair& pair) {
        pair.both([&](Side& side) {
            side.cpu.setFastForward(fastForward);
            side.bus.program(0x4000, {
                                         0xE59B7000,  // ldr  r7, [r11]     <- poll
                                         0xE1570009,  // cmp  r7, r9
                                         0x0AFFFFFC,  // beq  poll
                                         0xE2299001,  // eor  r9, r9, #1
                                         0xE28AA001,  // add  r10, r10, #1
                                         0xEAFFFFF9,  // b    poll
                                     });
            side.cpu.setReg(9, 0);
            side.cpu.setReg(11, kDevice + kSteady);
            side.cpu.setReg(15, 0x4000);
        });
        if (std::string d = runSlices(pair, 1'000'000); !d.empty()) return d;
        return pair.interpreter().cpu.reg(10) < 15 ? "the register's changes were not seen"
                                                   : std::string();
    };
}

// `b .` and a countdown kept in memory (the slideshow's software delay), which fast-forward
// skips when it is on; `fastForward` sets it on both CPUs.
std::function<std::string(Pair&)> waitingLoops(bool fastForward) {
    return [fastForward](Pair& pair) {
        pair.both([&](Side& side) {
            side.cpu.setFastForward(fastForward);
            side.bus.program(0x2000, {
                                         0xE3A05801,  // mov  r5, #0x10000
                                         0xE3A00A01,  // mov  r0, #0x1000     <- restart
                                         0xE5850000,  // str  r0, [r5]
                                         0xE5953000,  // ldr  r3, [r5]        <- loop
                                         0xE2433001,  // sub  r3, r3, #1
                                         0xE5853000,  // str  r3, [r5]
                                         0xE5953000,  // ldr  r3, [r5]
                                         0xE3530000,  // cmp  r3, #0
                                         0x1AFFFFF9,  // bne  loop
                                         0xEAFFFFFE,  // b    .
                                     });
            side.cpu.setReg(15, 0x2000);
        });
        if (std::string d = runSlices(pair, 2'000'000); !d.empty()) return d;
        // A breakpoint on the `b .`: the next run stops there at once.
        pair.both([](Side& side) { side.cpu.addBreakpoint(0x2024); });
        if (std::string d = pair.run(pair.cycles() + 1000); !d.empty()) return d;
        pair.both([](Side& side) { side.cpu.setReg(15, 0x2004); });
        return runSlices(pair, 200'000);
    };
}

// Halted by a store to the device, the CPUs wait to their limits; between runs an IRQ (which
// the handler acknowledges) wakes them.
std::string haltedAndWoken(Pair& pair) {
    for (int n = 0; n < 40; ++n) {
        if (std::string d = runSlices(pair, 20'000 + 7 * n); !d.empty()) return d;
        if (pair.jit().cpu.halted()) pair.both([](Side& side) { side.cpu.setIrq(true); });
    }
    return {};
}

// A debugger changes registers between runs: the PC into the middle of the translated loop,
// the loop counter, the flags.
std::string registersFromOutside(Pair& pair) {
    for (std::uint32_t n = 0; n < 30; ++n) {
        if (std::string d = pair.run(pair.cycles() + 5'000 + 13 * n); !d.empty()) return d;
        pair.both([n](Side& side) {
            side.cpu.setReg(15, kCodeStart + 4 * (n % 9));
            side.cpu.setReg(4, side.cpu.reg(4) + n);
            side.cpu.setReg(3, n % 2 == 0 ? 0x3F : 0x7);
            side.cpu.setCpsr(side.cpu.cpsr() ^ kFlagZ ^ (n % 3 == 0 ? kFlagC : 0));
        });
    }
    return {};
}

// Observers set once the loop runs translated see every instruction and exception, as they
// do interpreting.
std::string observersAfterTranslatedRuns(Pair& pair) {
    if (std::string d = pair.run(pair.cycles() + 200'000); !d.empty()) return d;
    struct Seen {
        std::vector<std::array<std::uint32_t, 3>> instructions;
        std::vector<std::pair<Exception, std::uint32_t>> exceptions;
    };
    Seen jit;
    Seen interpreted;
    auto observe = [](Side& side, Seen& seen) {
        side.cpu.onInstruction([&seen](std::uint32_t address, std::uint32_t opcode, bool thumb) {
            seen.instructions.push_back({address, opcode, thumb ? 1u : 0u});
        });
        side.cpu.onException([&seen](Exception kind, std::uint32_t address) {
            seen.exceptions.emplace_back(kind, address);
        });
    };
    observe(pair.jit(), jit);
    observe(pair.interpreter(), interpreted);
    std::string d = runSlices(pair, 100'000);
    if (d.empty() && jit.instructions != interpreted.instructions) {
        d = "the instruction observer saw " + std::to_string(jit.instructions.size()) +
            " instructions translated, " + std::to_string(interpreted.instructions.size()) +
            " interpreted (or other ones)";
    }
    if (d.empty() && jit.exceptions != interpreted.exceptions) {
        d = "the exception observer saw " + std::to_string(jit.exceptions.size()) +
            " exceptions translated, " + std::to_string(interpreted.exceptions.size()) +
            " interpreted (or other ones)";
    }
    if (d.empty() && interpreted.exceptions.empty()) d = "no exception happened";
    pair.both([](Side& side) {
        side.cpu.onInstruction(nullptr);
        side.cpu.onException(nullptr);
    });
    return d;
}

HotLoop storing(std::uint32_t address, std::uint32_t value) {
    HotLoop loop;
    loop.eventAddress = address;
    loop.eventValue = value;
    return loop;
}

HotLoop withPatches(HotLoop loop, std::vector<std::pair<std::uint32_t, std::uint32_t>> patches) {
    loop.patches = std::move(patches);
    return loop;
}

std::vector<DirectedCase> directedCases() {
    const auto word = [](std::uint32_t address) { return kHotLoop[(address - kCodeStart) / 4]; };
    HotLoop irq = storing(kDevice + kRaiseIrq, 0);
    irq.mode = static_cast<std::uint32_t>(Mode::Sys) | kFiqDisable;
    HotLoop patchDuringRun = storing(kDevice + kPatchCode, subInsteadOfAdd(word(0x1010)));
    patchDuringRun.codePatchAddress = 0x1010;
    HotLoop patchOwnLoop = storing(kDevice + kPatchCode, 0xE2844002);  // add r4, r4, #2
    patchOwnLoop.codePatchAddress = kCodeStart;
    HotLoop halting = irq;
    halting.eventAddress = kDevice + kHalt;
    HotLoop straddling;  // the fast region ends inside the loop: the rest is slow memory
    straddling.fastEnd = 0x1010;
    // STMIA r11, {r4, r8-r10} and LDMIA r11, {r1, r7, r9, r12} over 0x10000-0x1000F, of which
    // only the first 8 bytes are fast memory.
    HotLoop acrossFastEnd = withPatches(HotLoop{}, {{0x1010, 0xE88B0710}, {0x1014, 0xE89B1282}});
    acrossFastEnd.readAddress = kData;
    acrossFastEnd.fastEnd = kData + 8;
    HotLoop readOnlyCode = storing(0x100C, subInsteadOfAdd(word(0x100C)));
    readOnlyCode.writableFastRegion = false;
    HotLoop addingBreakpoint = storing(kDevice + kAddBreakpoint, 0x1010);
    HotLoop countingReads = storing(kDevice + kEndRun, 0);
    countingReads.readAddress = kDevice + kCountingRead;
    // Every 8 iterations the ADD at 0x100C is stored as a SUB, then as the ADD again (EOREQ
    // r6, r6, #0xC00000 at 0x1010 turns either into the other).
    HotLoop alternating =
        withPatches(storing(0x100C, subInsteadOfAdd(word(0x100C))), {{0x1010, 0x02266503}});
    alternating.mask = 0x7;
    HotLoop everyIteration = alternating;
    everyIteration.mask = 0;
    return {
        {"a store rewrites the next instruction",
         storing(0x100C, subInsteadOfAdd(word(0x100C))),
         {}},
        {"a store rewrites a later instruction of the same loop",
         storing(0x1018, subInsteadOfAdd(word(0x1018))),
         {}},
        {"a store rewrites the store itself",
         storing(0x1008, 0x05856004),
         {}},  // streq r6, [r5, #4]: then rewrites 0x100C
        {"a store rewrites another hot block",
         storing(kSubroutine, subInsteadOfAdd(0xE2822001)),
         {}},
        {"a byte store rewrites an immediate",
         withPatches(storing(0x100C, 0x10), {{0x1008, 0x05C56000}}),
         {}},  // streqb r6, [r5]
        {"a halfword store rewrites half an instruction",
         withPatches(storing(0x100E, 0xE24A), {{0x1008, 0x01C560B0}}),
         {}},  // streqh r6, [r5]
        {"stores switch an instruction between two versions", alternating, {}},
        // Translated again and again, until the host code buffer is full and starts anew.
        {"an instruction rewritten on every iteration, for millions of cycles", everyIteration,
         [](Pair& pair) { return runSlices(pair, 8'000'000); }},
        {"code rewritten from outside between runs", HotLoop{}, rewriteBetweenRuns},
        {"code rewritten by a device during a run", patchDuringRun, {}},
        {"a device rewrites the head of the running loop", patchOwnLoop, {}},
        {"a breakpoint added inside a hot loop", HotLoop{}, breakpointInHotLoop},
        {"an IRQ raised by a store inside a hot loop", irq, {}},
        {"endRun from a store, with reads that count", countingReads, {}},
        {"setRunLimit from a store", storing(kDevice + kLowerLimit, 3), {}},
        {"setRunLimit to the past from a store", storing(kDevice + kLowerLimit, 0), {}},
        {"the fast region disappears and comes back", storing(kDevice + kToggleFast, 0), {}},
        {"the fast regions' generation changes", storing(kDevice + kBumpGeneration, 0), {}},
        {"waiting loops, fast-forward on", HotLoop{}, waitingLoops(true)},
        {"waiting loops, fast-forward off", HotLoop{}, waitingLoops(false)},
        {"polling a device, fast-forward on", HotLoop{}, pollingLoop(true)},
        {"polling a device, fast-forward off", HotLoop{}, pollingLoop(false)},
        {"step after translated runs", HotLoop{}, stepsAfterRuns},
        {"a snapshot after a translated run", HotLoop{}, snapshotAfterRun},
        {"a store through the bus rewrites code in a read-only fast region", readOnlyCode, {}},
        {"a loop longer than a block", HotLoop{}, longStraightLoop},
        {"a hot loop in Thumb state", HotLoop{}, thumbLoop},
        {"a block ending in an instruction whose condition fails", HotLoop{}, conditionalBlockEnd},
        {"a loop that leaves the fast region", straddling, {}},
        {"LDM and STM across the end of the fast region", acrossFastEnd, {}},
        // STMEQIA r5, {r6, r8}: the ADD after it becomes a SUB, the one after that r8's value.
        {"an STM rewrites the two instructions after it",
         withPatches(storing(0x100C, subInsteadOfAdd(word(0x100C))), {{0x1008, 0x08850140}}),
         {}},
        {"halted by a store, woken by an IRQ between runs", halting, haltedAndWoken},
        {"registers changed from outside between runs", HotLoop{}, registersFromOutside},
        {"observers set after translated runs see every instruction", irq,
         observersAfterTranslatedRuns},
        {"a breakpoint added by a device during a run", addingBreakpoint, breakpointsFromADevice},
        {"a device access that throws", storing(kDevice + kThrow, 0), deviceThrows},
        {"a snapshot restored over code changed since", HotLoop{}, snapshotRestoredOverOtherCode},
    };
}

void PrintTo(const DirectedCase& c, std::ostream* out) {
    *out << c.name;
}

class TranslatorCase : public testing::TestWithParam<DirectedCase> {};

TEST_P(TranslatorCase, RunsAsInterpreted) {
    if (!translatorAvailable()) GTEST_SKIP() << "no translator on this host";
    const DirectedCase& c = GetParam();
    for (const bool fast : {true, false}) {
        Pair pair;
        setUp(pair, c.loop, fast);
        const std::string d = c.drive ? c.drive(pair) : runSlices(pair);
        EXPECT_EQ(d, "") << c.name << (fast ? " (fast memory)" : " (slow memory)");
        // The hot loop in fast memory is translated (else this compared the interpreter with
        // itself).
        if (fast) {
            EXPECT_GT(pair.jit().cpu.translatedBlocks(), 0u) << c.name << ": nothing translated";
        }
    }
}

// "a store rewrites ..." -> "AStoreRewrites...".
std::string caseName(const testing::TestParamInfo<DirectedCase>& param) {
    std::string name;
    bool upper = true;
    for (const char* c = param.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
            upper = true;
        } else {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Directed, TranslatorCase, testing::ValuesIn(directedCases()), caseName);

}  // namespace
}  // namespace emu::cpu::test
