// The translator on hosts without one: every instruction is interpreted.
#include "cpu/translator.h"

namespace emu::cpu {

struct Translator::Code {};

Translator::Translator(Arm7tdmi& cpu) : cpu_(cpu) {}
Translator::~Translator() = default;

bool Translator::available() {
    return false;
}

bool Translator::runSlow(std::uint32_t, bool, std::uint32_t, std::uint32_t) {
    return false;
}

void Translator::rethrow() {
    std::rethrow_exception(pendingError_);
}

}  // namespace emu::cpu
