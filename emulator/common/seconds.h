// Board times as users write them on command lines: a whole decimal number of seconds, >= 0
// and finite, with nothing before or after it. One reading for every option that takes one.
#pragma once

#include <cctype>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

namespace emu {

inline std::optional<double> parseSeconds(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

}  // namespace emu
