// Random ARM and Thumb instruction streams for the CPU's differential tests, and a one-line
// disassembly (capstone) of an opcode for their failure messages. The streams stay inside
// what the Unicorn oracle models like the ARM7TDMI (see differential_test.cpp for what that
// leaves out); addresses of loads and stores are set up to point near 0x18000.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace emu::cpu::test {

// Builds random ARM and Thumb opcodes, one tested instruction per call, and turns an opcode into
// text through capstone. armInstruction and thumbInstruction pick a form at random and append it
// to the caller's vector. Forms that access memory through a general register or SP first append
// instructions that load that base, and branches append the fillers they jump over. The register
// choices keep tested instructions other than branches from writing the PC, so a stream runs
// forward to its end. All draws come from one random engine, so their order decides the stream.
inline std::string disassemble(std::uint32_t opcode, bool thumb, std::uint32_t address) {
    csh handle;
    if (cs_open(CS_ARCH_ARM, thumb ? CS_MODE_THUMB : CS_MODE_ARM, &handle) != CS_ERR_OK) {
        return "?";
    }
    // The copy puts the low byte first on a little-endian host, the order capstone reads by
    // default. In Thumb mode only the low halfword is passed on.
    std::uint8_t bytes[4];
    std::memcpy(bytes, &opcode, 4);
    cs_insn* insn = nullptr;
    const std::size_t count = cs_disasm(handle, bytes, thumb ? 2 : 4, address, 1, &insn);
    std::string text = "(not decoded)";
    // With a count of 0 there is no instruction to read or free. Otherwise the text has to be
    // copied before cs_free releases it.
    if (count > 0) {
        text = std::string(insn[0].mnemonic) + " " + insn[0].op_str;
        cs_free(insn, count);
    }
    cs_close(&handle);
    return text;
}

// Random instruction streams. Each generator appends one tested instruction, preceded where
// needed by set-up instructions (themselves tested) that make addresses point into data.
class StreamGenerator {
public:
    explicit StreamGenerator(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to bound - 1, as the distribution includes both ends: random(4) gives 0, 1, 2 or 3.
    // The bound must not be 0, since bound - 1 would wrap to 0xFFFFFFFF.
    std::uint32_t random(std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(rng_);
    }
    std::uint32_t any() { return static_cast<std::uint32_t>(rng_()); }
    bool coin() { return random(2) != 0; }
    // Picks with equal chance an edge value, a number below 64 or any 32-bit word. The edges lie
    // around the shift count 32, the sign change and the byte and halfword limits, which uniform
    // words would hardly ever hit.
    std::uint32_t interesting() {
        static constexpr std::uint32_t values[] = {
            0,          1,          2,          31,   32,    33,     0x7FFFFFFF, 0x80000000,
            0xFFFFFFFF, 0xFFFFFFFE, 0x80000001, 0xFF, 0x100, 0xFFFF, 0x10000};
        switch (random(3)) {
            case 0:
                return values[random(sizeof values / sizeof values[0])];
            case 1:
                return random(64);
            default:
                return any();
        }
    }
    // Three times in four this is 14, "always", so that most instructions take effect. The rest
    // are 0 to 14; 15 is left out because it is not a usable condition on this architecture.
    std::uint32_t condition() { return random(4) == 0 ? random(15) : 14; }
    // A register that is not the PC.
    std::uint32_t reg() { return random(15); }
    // Draws again until the register differs from all those given. The default 99 matches no
    // register, so unused arguments exclude nothing.
    std::uint32_t regExcept(std::uint32_t a, std::uint32_t b = 99, std::uint32_t c = 99) {
        for (;;) {
            const std::uint32_t r = reg();
            if (r != a && r != b && r != c) return r;
        }
    }

    // ---- ARM ----
    void armBase(std::vector<std::uint32_t>& out, std::uint32_t rn, bool aligned4, bool aligned2) {
        // The immediate is 0x60 rotated right by 2 * 11 = 22 bits, which is 0x60 << 10 = 0x18000.
        // Both set-up instructions are unconditional and leave the flags alone, so the base is
        // valid even when the tested instruction's condition fails.
        out.push_back(0xE3A00B60u | rn << 12);  // MOV rn, #0x18000
        std::uint32_t k = random(256);
        if (aligned4) k &= ~3u;
        if (aligned2) k &= ~1u;
        out.push_back(0xE2800000u | rn << 16 | rn << 12 | k);  // ADD rn, rn, #k
    }
    // The alignment must be a power of two for the mask to work: with 4 the values are 0, 4, up to
    // 252, with 1 they are 0 to 255.
    void armSmall(std::vector<std::uint32_t>& out, std::uint32_t rm, std::uint32_t alignment) {
        const std::uint32_t k = random(256) & ~(alignment - 1);
        out.push_back(0xE3A00000u | rm << 12 | k);  // MOV rm, #k
    }

    // Plain data processing that a forward branch may skip without leaving a set-up undone.
    void armFillers(std::vector<std::uint32_t>& out, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            // An ADD of registers, with or without setting flags. As reg() never gives 15, a
            // filler cannot jump.
            out.push_back(0xE0800000u | random(2) << 20 | reg() << 16 | reg() << 12 | reg());
        }
    }
    void thumbFillers(std::vector<std::uint16_t>& out, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            out.push_back(static_cast<std::uint16_t>(0x1800u | low3() << 6 | low3() << 3 | low3()));
        }
    }

    void armInstruction(std::vector<std::uint32_t>& out) {
        // Drawn once and put only into the tested instruction, never into its set-up. The case
        // numbers below act as weights: data processing has six of the sixteen.
        const std::uint32_t cond = condition() << 28;
        switch (random(16)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5: {  // data processing
                const std::uint32_t op = random(16);
                // Operations 8 to 11 are TST, TEQ, CMP and CMN. They need the S bit, because
                // without it the same bits encode other instructions such as MRS and MSR.
                const std::uint32_t s = (op >= 8 && op <= 11) ? 1u : random(2);
                // Fields the encoding says should be zero are zero (the oracle rejects others).
                const std::uint32_t rd = (op >= 8 && op <= 11) ? 0u : reg();
                std::uint32_t operand;
                std::uint32_t rn = random(16);
                std::uint32_t immediate = 0;
                switch (random(3)) {
                    case 0:
                        immediate = 1;
                        operand = random(16) << 8 | random(256);
                        break;
                    case 1:
                        // An amount of 0 is kept on purpose in the range: for LSR and ASR it
                        // encodes a shift by 32, and for ROR it encodes RRX.
                        operand = random(32) << 7 | random(4) << 5 | random(16);
                        break;
                    default:
                        // With a shift amount taken from a register, the PC is not a predictable
                        // operand, so rn is drawn again without it and the other two registers
                        // also come from reg().
                        rn = reg();
                        operand = reg() << 8 | random(4) << 5 | 1u << 4 | reg();
                        break;
                }
                // MOV and MVN have no first operand and their rn field should be zero. This has to
                // follow the switch, which may draw rn again.
                if (op == 13 || op == 15) rn = 0;
                out.push_back(cond | immediate << 25 | op << 21 | s << 20 | rn << 16 | rd << 12 |
                              operand);
                break;
            }
            case 6:
                if (coin()) {
                    out.push_back(cond | 0x010F0000u | reg() << 12);  // MRS rd, CPSR
                } else {
                    // MSR CPSR_f (or _fc: the control field is ignored in user mode).
                    const std::uint32_t mask = coin() ? 8u : 9u;
                    // The rotation field 4 turns the byte right by 8 bits, so the random four bits
                    // land in N, Z, C and V: 6 becomes 0x60, then 0x60000000, which sets Z and C.
                    out.push_back(cond | 0x0320F000u | mask << 16 | 4u << 8 | random(16) << 4);
                }
                break;
            case 7: {  // multiplies
                if (coin()) {
                    const std::uint32_t rm = reg();
                    // On this architecture rd must not be the same register as rm in a multiply.
                    // The long forms below need hi, lo and rm all different.
                    const std::uint32_t rd = regExcept(rm);
                    const std::uint32_t accumulate = random(2);
                    const std::uint32_t rn = accumulate != 0 ? reg() : 0u;  // SBZ for MUL
                    out.push_back(cond | accumulate << 21 | random(2) << 20 | rd << 16 | rn << 12 |
                                  reg() << 8 | 0x90u | rm);
                } else {
                    const std::uint32_t rm = reg();
                    const std::uint32_t lo = regExcept(rm);
                    const std::uint32_t hi = regExcept(rm, lo);
                    out.push_back(cond | 0x00800090u | random(2) << 22 | random(2) << 21 |
                                  random(2) << 20 | hi << 16 | lo << 12 | reg() << 8 | rm);
                }
                break;
            }
            case 8:
            case 9: {  // LDR/STR/LDRB/STRB (words aligned: see the file comment)
                const std::uint32_t rn = reg();
                const std::uint32_t p = random(2);
                const std::uint32_t w = random(2);
                const std::uint32_t byte = random(2);
                // Post-indexed transfers (p == 0) write the base back whatever w is. The data
                // register must then differ from the base, or the result is unpredictable.
                const bool writeBack = p == 0 || w != 0;
                const std::uint32_t rd = writeBack ? regExcept(rn) : reg();
                armBase(out, rn, byte == 0, false);
                std::uint32_t offset;
                std::uint32_t registerOffset = random(2);
                if (registerOffset != 0) {
                    // Excluding rn matters because armSmall would otherwise overwrite the base
                    // that armBase has just set.
                    const std::uint32_t rm = regExcept(rn, rd);
                    armSmall(out, rm, byte == 0 ? 4 : 1);
                    // LSL/LSR/ASR by small amounts (words: LSL only, keeping alignment).
                    offset = random(5) << 7 | (byte != 0 ? random(3) : 0u) << 5 | rm;
                } else {
                    // Offsets stay below 4096, in the register form too: 255 << 4 is 4080. With a
                    // base of 0x18000 to 0x180FF, addresses lie between 0x17001 and 0x190FE. Words
                    // drop the two low bits to stay aligned.
                    offset = random(4096) & (byte != 0 ? ~0u : ~3u);
                }
                out.push_back(cond | 0x04000000u | registerOffset << 25 | p << 24 |
                              random(2) << 23 | byte << 22 | w << 21 | random(2) << 20 | rn << 16 |
                              rd << 12 | offset);
                break;
            }
            case 10:
            case 11: {  // halfword and signed transfers
                const std::uint32_t rn = reg();
                const std::uint32_t p = random(2);
                // Post-indexing already implies write-back here, and the W bit has to be 0 with
                // it.
                const std::uint32_t w = p != 0 ? random(2) : 0;
                const bool writeBack = p == 0 || w != 0;
                const std::uint32_t rd = writeBack ? regExcept(rn) : reg();
                const std::uint32_t load = random(2);
                // 1 is a halfword, 2 a signed byte, 3 a signed halfword. Stores exist only for 1,
                // and only the signed byte needs no even address.
                const std::uint32_t sh = load != 0 ? 1 + random(3) : 1;
                const bool half = sh != 2;
                armBase(out, rn, false, half);
                const std::uint32_t immediate = random(2);
                std::uint32_t low;
                if (immediate != 0) {
                    std::uint32_t k = random(256);
                    if (half) k &= ~1u;
                    // The 8-bit offset is split into two nibbles around the fixed bits: 0xA6
                    // becomes 0xA06.
                    low = (k >> 4) << 8 | (k & 15);
                } else {
                    const std::uint32_t rm = regExcept(rn, rd);
                    armSmall(out, rm, half ? 2 : 1);
                    low = rm;
                }
                out.push_back(cond | p << 24 | random(2) << 23 | immediate << 22 | w << 21 |
                              load << 20 | rn << 16 | rd << 12 | 0x90u | sh << 5 | low);
                break;
            }
            case 12: {  // LDM/STM
                const std::uint32_t rn = reg();
                const std::uint32_t w = random(2);
                // Bit 15 is cleared because loading the PC would jump out of the stream.
                std::uint32_t list = any() & 0x7FFF;
                if (w != 0) list &= ~(1u << rn);
                // An empty list is not a valid transfer. With w set, rn = 3 and a list of just r3,
                // the line above leaves nothing, so one other register is put in.
                if (list == 0) list = 1u << regExcept(rn);
                armBase(out, rn, true, true);
                out.push_back(cond | 0x08000000u | random(2) << 24 | random(2) << 23 | w << 21 |
                              random(2) << 20 | rn << 16 | list);
                break;
            }
            case 13: {  // SWP/SWPB
                const std::uint32_t rn = reg();
                const std::uint32_t byte = random(2);
                armBase(out, rn, byte == 0, byte == 0);
                // Neither the loaded nor the stored register may be the base, but these two may be
                // the same.
                out.push_back(cond | 0x01000090u | byte << 22 | rn << 16 | regExcept(rn) << 12 |
                              regExcept(rn));
                break;
            }
            case 14: {  // B/BL forward over 0-2 instructions
                const std::uint32_t skip = random(3);
                // The offset counts words from the instruction's address + 8, so skip - 1 lands
                // right after the fillers. A skip of 0 gives -1, the next instruction; 2 gives 1,
                // which is address + 12.
                out.push_back(cond | 0x0A000000u | random(2) << 24 | ((skip - 1) & 0xFFFFFF));
                armFillers(out, skip);
                break;
            }
            default: {                                      // a data-processing op reading the PC
                const std::uint32_t op = coin() ? 4u : 2u;  // ADD / SUB
                // Both operands are the PC, the second one shifted by a constant, and in this form
                // both read as the instruction's address + 8. The S bit stays clear, and the
                // destination is never the PC.
                out.push_back(cond | op << 21 | 15u << 16 | reg() << 12 | random(32) << 7 |
                              random(4) << 5 | 15u);
                break;
            }
        }
    }

    // ---- Thumb ----
    void thumbBase(std::vector<std::uint16_t>& out, std::uint32_t rb, std::uint32_t alignMask) {
        // 0x18 << 12 gives 0x18000, then up to 255 is added. rb must be a low register. Unlike the
        // ARM set-up, these three change the flags.
        out.push_back(static_cast<std::uint16_t>(0x2000u | rb << 8 | 0x18));  // MOV rb, #0x18
        out.push_back(static_cast<std::uint16_t>(12u << 6 | rb << 3 | rb));   // LSL rb, rb, #12
        out.push_back(static_cast<std::uint16_t>(0x3000u | rb << 8 | (random(256) & ~alignMask)));
    }
    // Thumb cannot load a constant straight into SP, so the address is built in a random low
    // register, which loses its old value. It is a multiple of 4, as SP-relative transfers need.
    void thumbSp(std::vector<std::uint16_t>& out) {
        const std::uint32_t rx = random(8);
        thumbBase(out, rx, 3);
        out.push_back(static_cast<std::uint16_t>(0x4600u | 1u << 7 | rx << 3 | 5u));  // MOV sp, rx
    }
    std::uint32_t low3() { return random(8); }
    std::uint32_t lowExcept(std::uint32_t a) {
        for (;;) {
            const std::uint32_t r = low3();
            if (r != a) return r;
        }
    }

    void thumbInstruction(std::vector<std::uint16_t>& out) {
        auto push = [&](std::uint32_t v) { out.push_back(static_cast<std::uint16_t>(v)); };
        switch (random(20)) {
            case 0:
            case 1:
                // Stops at the shift types 0 to 2, since 3 in this field is the add/subtract
                // format of the next case.
                push(random(3) << 11 | random(32) << 6 | low3() << 3 | low3());
                break;
            case 2:
                push(0x1800u | random(4) << 9 | low3() << 6 | low3() << 3 | low3());
                break;
            case 3:
                push(0x2000u | random(4) << 11 | low3() << 8 | random(256));
                break;
            case 4:
            case 5:
            case 6:
                push(0x4000u | random(16) << 6 | low3() << 3 | low3());
                break;
            case 7: {  // high-register ADD/CMP/MOV, never writing the PC
                const std::uint32_t op = random(3);
                std::uint32_t rd = random(16);
                // Only CMP (op 1) may name the PC as rd, because it writes no register; ADD and
                // MOV would jump. op stops at 2 because 3 is BX.
                if (op != 1 && rd == 15) rd = 14;
                const std::uint32_t rs = random(16);
                push(0x4400u | op << 8 | (rd >> 3) << 7 | (rs >> 3) << 6 | (rs & 7) << 3 |
                     (rd & 7));
                break;
            }
            case 8:
                // The address comes from the word-aligned PC plus up to 1020 bytes, so no base is
                // set up.
                push(0x4800u | low3() << 8 | random(256));
                break;
            case 9: {  // [Rb, Ro]
                const std::uint32_t rb = low3();
                // The offset is loaded after the base, so sharing one register would destroy the
                // address. Both are masked alike, which keeps their sum aligned.
                const std::uint32_t ro = lowExcept(rb);
                const bool signedForm = coin();
                const std::uint32_t kind = random(4);
                const bool half = signedForm && kind != 1;                  // STRH, LDRH, LDSH
                const bool word = !signedForm && (kind == 0 || kind == 2);  // STR, LDR
                const std::uint32_t alignMask = word ? 3u : half ? 1u : 0u;
                thumbBase(out, rb, alignMask);
                out.push_back(
                    static_cast<std::uint16_t>(0x2000u | ro << 8 | (random(256) & ~alignMask)));
                push((signedForm ? 0x5200u : 0x5000u) | kind << 10 | ro << 6 | rb << 3 | low3());
                break;
            }
            case 10: {  // immediate offset word/byte
                const std::uint32_t rb = low3();
                const std::uint32_t kind = random(4);  // bit 1: byte
                // The 5-bit offset is scaled by the access size, so only the base needs aligning:
                // a word offset of 31 adds 124 bytes.
                thumbBase(out, rb, (kind & 2) != 0 ? 0u : 3u);
                push(0x6000u | kind << 11 | random(32) << 6 | rb << 3 | low3());
                break;
            }
            case 11: {  // halfword immediate
                const std::uint32_t rb = low3();
                thumbBase(out, rb, 1);
                push(0x8000u | random(2) << 11 | random(32) << 6 | rb << 3 | low3());
                break;
            }
            case 12:
                thumbSp(out);
                push(0x9000u | random(2) << 11 | low3() << 8 | random(256));
                break;
            case 13:
                // Only computes an address from PC or SP and touches no memory, so SP may hold
                // anything.
                push(0xA000u | random(2) << 11 | low3() << 8 | random(256));
                break;
            case 14:
                thumbSp(out);
                push(0xB000u | random(2) << 7 | random(128));
                break;
            case 15: {  // PUSH/POP (no PC)
                thumbSp(out);
                const std::uint32_t pop = random(2);
                std::uint32_t list = random(256);
                // The extra bit means LR for PUSH but PC for POP, where it would jump, so POP
                // never sets it.
                const std::uint32_t withLink = pop != 0 ? 0u : random(2);
                if (list == 0 && withLink == 0) list = 1;
                push(0xB400u | pop << 11 | withLink << 8 | list);
                break;
            }
            case 16: {  // LDMIA/STMIA, base not in the list
                const std::uint32_t rb = low3();
                thumbBase(out, rb, 3);
                // The base is taken out of the list because these forms write it back. If nothing
                // remains, one other low register is put in.
                std::uint32_t list = random(256) & ~(1u << rb);
                if (list == 0) list = 1u << lowExcept(rb);
                push(0xC000u | random(2) << 11 | rb << 8 | list);
                break;
            }
            case 17: {  // conditional branch forward
                const std::uint32_t skip = random(3);
                // Conditions stop at 13, as 14 is undefined and 15 is SWI. The offset counts
                // halfwords from address + 4, so a skip of 0 becomes 0xFF, or -1, and goes to the
                // next instruction.
                push(0xD000u | random(14) << 8 | ((skip - 1) & 0xFF));
                thumbFillers(out, skip);
                break;
            }
            case 18: {
                const std::uint32_t skip = random(3);
                push(0xE000u | ((skip - 1) & 0x7FF));
                thumbFillers(out, skip);
                break;
            }
            default: {  // BL over 0-2 halfwords
                const std::uint32_t skip = random(3);
                push(0xF000u);
                // The first half puts its address + 4 in LR and the second adds skip halfwords.
                // That start is already just past the pair, so there is no - 1 here as in the
                // other branches.
                push(0xF800u | skip);
                thumbFillers(out, skip);
                break;
            }
        }
    }

private:
    // Every draw advances this engine, so one more or one fewer anywhere changes all that follows
    // for the same seed.
    std::mt19937 rng_;
};

}  // namespace emu::cpu::test
