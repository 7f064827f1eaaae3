/*
 * Turns the text of command-line options into values, splitting at separators first and then
 * checking each piece. Library conversions accept more than the options allow, such as leading
 * spaces, signs or trailing text, so the parsers check characters or the consumed length around
 * them. Failures become OptionError quoting the option, and times go through the two-argument
 * parseSeconds(), which adds the upper limit.
 */
#include "frontend/options.h"

#include <cctype>
#include <cmath>

#include "board/loader.h"
#include "common/seconds.h"

namespace emu::frontend {

namespace {

// "T[+D]" -> (T, D or the default hold).
std::pair<double, double> parseTimeAndHold(const std::string& option, const std::string& text) {
    // "1.5+0.2" gives 1.5 and 0.2. Without a plus, `plus` is npos, the first substr takes the
    // whole text and the hold stays at 0.1 s.
    const std::size_t plus = text.find('+');
    const double at = parseSeconds(option, text.substr(0, plus));
    double hold = 0.1;
    if (plus != std::string::npos) hold = parseSeconds(option, text.substr(plus + 1));
    return {at, hold};
}

}  // namespace

double parseSeconds(const std::string& option, const std::string& text) {
    // The qualification matters: the function of the same name in this namespace hides the
    // one-argument parser in emu.
    const std::optional<double> seconds = emu::parseSeconds(text);
    if (!seconds)
        throw OptionError(option + ": '" + text + "' is not a time in seconds (a number >= 0)");
    const double value = *seconds;
    if (value > kMaxBoardSeconds) {
        throw OptionError(option + ": '" + text + "' lies beyond the latest board time, 1e9 s");
    }
    return value;
}

KeyPress parseKeyPress(const std::string& text) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos)
        throw OptionError("--key " + text + ": expected K@T[+D], e.g. 5@1.5+0.2");
    const std::string name = text.substr(0, at);
    // Exactly one hexadecimal digit, in either case, so the conversion below cannot throw and
    // gives 0 to 15: "A@2" is key 10 at 2 s, held for 0.1 s.
    if (name.size() != 1 || !std::isxdigit(static_cast<unsigned char>(name[0]))) {
        throw OptionError("--key " + text + ": '" + name + "' is not a keypad key (0-9, A-F)");
    }
    const unsigned key = static_cast<unsigned>(std::stoul(name, nullptr, 16));
    const auto [time, hold] = parseTimeAndHold("--key " + text, text.substr(at + 1));
    return {key, time, hold};
}

AdcInput parseAdcInput(const std::string& text) {
    const std::size_t equals = text.find('=');
    const std::size_t at = text.find('@');
    if (equals == std::string::npos || at == std::string::npos || at < equals) {
        throw OptionError("--adc " + text + ": expected N=LEVEL@T, e.g. 0=512@1.5");
    }
    const std::string channel = text.substr(0, equals);
    const std::string level = text.substr(equals + 1, at - equals - 1);
    // Reads a plain decimal number up to `limit`, with -1 for anything else. The digit check keeps
    // out signs and spaces.
    const auto number = [](const std::string& digits, unsigned long limit) -> long {
        // Four digits are enough for 1023 and keep std::stoul from overflowing; leading zeros are
        // accepted, so "0512" is 512.
        if (digits.empty() || digits.size() > 4) return -1;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        }
        const unsigned long value = std::stoul(digits);
        return value <= limit ? static_cast<long>(value) : -1;
    };
    const long n = number(channel, 7);
    if (n < 0) throw OptionError("--adc " + text + ": '" + channel + "' is not an input (0-7)");
    const long value = number(level, 1023);
    if (value < 0) throw OptionError("--adc " + text + ": '" + level + "' is not a level (0-1023)");
    return {static_cast<unsigned>(n), static_cast<std::uint32_t>(value),
            parseSeconds("--adc " + text, text.substr(at + 1))};
}

ButtonPress parseButtonPress(const std::string& text) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos) {
        throw OptionError("--button " + text + ": expected left|right@T[+D], e.g. left@2+0.5");
    }
    const std::string name = text.substr(0, at);
    board::Button button;
    if (name == "left") {
        button = board::Button::Left;
    } else if (name == "right") {
        button = board::Button::Right;
    } else {
        throw OptionError("--button " + text + ": '" + name + "' is not a button (left or right)");
    }
    const auto [time, hold] = parseTimeAndHold("--button " + text, text.substr(at + 1));
    return {button, time, hold};
}

Screenshot parseScreenshot(const std::string& text) {
    const std::size_t equals = text.find('=');
    // The first equals sign splits the text, so the file name may contain more of them, but it may
    // not be empty.
    if (equals == std::string::npos || equals + 1 == text.size()) {
        throw OptionError("--screenshot " + text + ": expected T=FILE.png, e.g. 2.5=panel.png");
    }
    return {parseSeconds("--screenshot " + text, text.substr(0, equals)), text.substr(equals + 1)};
}

RawLoad parseLoad(const std::string& text) {
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos || at == 0) {
        throw OptionError("--load " + text + ": expected FILE@ADDRESS, e.g. photo.bmp@0x0C210000");
    }
    // Whatever parseAddress() throws is replaced by an OptionError that names the option.
    try {
        return {text.substr(0, at), board::parseAddress(text.substr(at + 1))};
    } catch (const std::exception&) {
        throw OptionError("--load " + text + ": '" + text.substr(at + 1) + "' is not an address");
    }
}

board::ContactBounce parseBounce(const std::string& text) {
    board::ContactBounce bounce;
    // An empty value keeps the defaults of ContactBounce, as a missing seed does further down.
    if (text.empty()) return bounce;
    const std::size_t colon = text.find(':');
    const std::string ms = text.substr(0, colon);
    // Counts the characters the conversion consumed. std::stod stops quietly at the first one it
    // cannot use, so "5ms" yields 5 with `used` at 1 of 3 and is refused.
    std::size_t used = 0;
    try {
        bounce.milliseconds = std::stod(ms, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The negated comparison also refuses NaN, which std::stod can return and which `< 0.0` would
    // let through. The space test is needed because std::stod skips leading blanks and counts them
    // as used.
    if (ms.empty() || used != ms.size() || !(bounce.milliseconds >= 0.0) ||
        bounce.milliseconds > 1000.0 || std::isspace(static_cast<unsigned char>(ms[0]))) {
        throw OptionError("--bounce " + text + ": '" + ms +
                          "' is not a bounce time in milliseconds (0 to 1000)");
    }
    if (colon == std::string::npos) return bounce;
    const std::string seed = text.substr(colon + 1);
    used = 0;
    try {
        // std::stoull would accept "-1" and wrap it to a huge value, so the seed must begin with a
        // digit; otherwise `used` stays 0 and the check below refuses it. Base 0 reads "0x10" as
        // 16 and "010" as 8.
        if (!seed.empty() && std::isdigit(static_cast<unsigned char>(seed[0])))
            bounce.seed = std::stoull(seed, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (seed.empty() || used != seed.size())
        throw OptionError("--bounce " + text + ": '" + seed +
                          "' is not a seed (an unsigned number)");
    return bounce;
}

// Copies the text and replaces each escape by one byte. The index moves on inside the escape
// branches, so the loop's own increment continues after the last character consumed.
std::string decodeEscapes(const std::string& option, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // Steps from the backslash to the character that selects the escape.
        if (++i == text.size()) throw OptionError(option + ": the text ends with a lone backslash");
        const char c = text[i];
        switch (c) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'a':
                out.push_back('\a');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'v':
                out.push_back('\v');
                break;
            case 'e':
                out.push_back('\x1b');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            case '\'':
                out.push_back('\'');
                break;
            case '?':
                out.push_back('?');
                break;
            case 'x': {
                unsigned value = 0;
                std::size_t digits = 0;
                // Stops after two digits, where C would go on: "\x414" is the byte 0x41 followed
                // by the character 4.
                while (digits < 2 && i + 1 < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                    value = value * 16 + static_cast<unsigned>(
                                             std::stoul(std::string(1, text[++i]), nullptr, 16));
                    ++digits;
                }
                if (digits == 0) throw OptionError(option + ": \\x without hexadecimal digits");
                out.push_back(static_cast<char>(value));
                break;
            }
            default:
                // Octal, one to three digits counting the one already in `c`: "\101" is 64 + 0 + 1
                // = 65, and "\0" puts a zero byte into the result.
                if (c >= '0' && c <= '7') {
                    unsigned value = static_cast<unsigned>(c - '0');
                    for (int n = 0;
                         n < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                         ++n) {
                        value = value * 8 + static_cast<unsigned>(text[++i] - '0');
                    }
                    // Three octal digits reach 511, so only the low eight bits are kept: "\777"
                    // becomes 255.
                    out.push_back(static_cast<char>(value & 0xFF));
                } else {
                    throw OptionError(option + ": unknown escape \\" + std::string(1, c));
                }
        }
    }
    return out;
}

}  // namespace emu::frontend
