// The translator on hosts without one: every instruction is interpreted.
#include "cpu/translator.h"

namespace emu::cpu {

struct Translator::Code {};

Translator::Translator(Arm7tdmi& cpu) : cpu_(cpu) {
    static_cast<void>(cpu_);  // nothing to translate for
}
Translator::~Translator() = default;

bool Translator::available() {
    return false;
}

bool Translator::run(std::uint32_t, bool) {
    return false;
}

}  // namespace emu::cpu
