// The slideshow's transition effects by name, index = keypad code (shared by the show tests
// and the firmware benchmark).
#pragma once

#include <array>

namespace slideshow {

inline constexpr std::array<const char*, 15> kEffects{
    "efectoBarras",
    "efectoBarrido",
    "efectoCobertura",
    "efectoCruz",
    "efectoCuadradoEntrante",
    "efectoCuadradoSaliente",
    "efectoDesvanecer",
    "efectoDisolver",
    "efectoDivisionEntrante",
    "efectoDivisionSaliente",
    "efectoEmpuje",
    "efectoFlash",
    "efectoNulo",
    "efectoRevelado",
    "efectoAleatorio",
};

}  // namespace slideshow
