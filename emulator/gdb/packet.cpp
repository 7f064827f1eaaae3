/*
 * Receives packets through a four-state machine that is fed one byte at a time: a '$' opens the
 * payload, '#' closes it, and two more bytes carry the checksum. The running sum, the stored
 * payload and the overflow flag belong to the packet being received and are cleared at each '$',
 * so nothing of one packet leaks into the next. Every outcome is reported as an event when the
 * second checksum byte arrives, and the parser is then idle again. The encoder and the codings
 * below keep no state and share the same digit table and digit decoder.
 */
#include "gdb/packet.h"

namespace emu::gdb {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '*' is in the set because the protocol uses it for run-length encoding in replies.
bool needsEscape(char c) {
    return c == '$' || c == '#' || c == '}' || c == '*';
}

}  // namespace

std::optional<PacketEvent> PacketParser::push(char byte) {
    switch (state_) {
        case State::Idle:
            if (byte == '$') {
                state_ = State::Payload;
                payload_.clear();
                overflow_ = false;
                sum_ = 0;
            } else if (byte == '\x03') {
                return PacketEvent{PacketEvent::Kind::Interrupt, {}};
            } else if (byte == '+') {
                return PacketEvent{PacketEvent::Kind::Ack, {}};
            } else if (byte == '-') {
                return PacketEvent{PacketEvent::Kind::Nak, {}};
            }
            return std::nullopt;  // line noise between packets
        case State::Payload:
            if (byte == '#') {
                state_ = State::Checksum1;
            } else if (byte == '$') {
                // A new packet starts before the previous one ended: the debugger gave up on
                // it, and so do we.
                payload_.clear();
                overflow_ = false;
                sum_ = 0;
            } else {
                // The sum covers the bytes as they travel, with escapes still in place, and goes
                // on past the size limit, so the checksum of an oversized packet is still
                // meaningful.
                sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(byte));
                if (payload_.size() < kMaxPayload) {
                    payload_.push_back(byte);
                } else {
                    overflow_ = true;
                }
            }
            return std::nullopt;
        case State::Checksum1:
            // The digit is kept undecoded: a bad one is reported together with the second, once
            // the whole packet has been consumed.
            checksumHigh_ = byte;
            state_ = State::Checksum2;
            return std::nullopt;
        case State::Checksum2: {
            state_ = State::Idle;
            const int high = hexValue(checksumHigh_);
            const int low = hexValue(byte);
            std::string payload;
            // The swap hands the text over and leaves the member empty, also on the paths below
            // that drop it.
            payload.swap(payload_);
            // For "$OK#9a" the sum is 0x4f + 0x4b = 0x9a, and the digits give 9 * 16 + 10 = 0x9a.
            if (high < 0 || low < 0 || static_cast<std::uint8_t>(high * 16 + low) != sum_) {
                return PacketEvent{PacketEvent::Kind::BadChecksum, {}};
            }
            // Tested after the checksum, so a packet both damaged and too long is reported as
            // BadChecksum.
            if (overflow_) return PacketEvent{PacketEvent::Kind::Oversized, {}};
            return PacketEvent{PacketEvent::Kind::Packet, std::move(payload)};
        }
    }
    return std::nullopt;
}

void PacketParser::push(std::string_view bytes, std::vector<PacketEvent>& events) {
    for (char byte : bytes) {
        if (auto event = push(byte)) events.push_back(std::move(*event));
    }
}

std::string encodePacket(std::string_view payload) {
    std::string packet;
    packet.reserve(payload.size() + 4);
    packet.push_back('$');
    std::uint8_t sum = 0;
    for (char c : payload) {
        // The sum wraps modulo 256 through the cast to eight bits.
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
        packet.push_back(c);
    }
    packet.push_back('#');
    packet.push_back(kHexDigits[sum >> 4]);
    packet.push_back(kHexDigits[sum & 0xF]);
    return packet;
}

std::string escapeBinary(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char c : data) {
        if (needsEscape(c)) {
            out.push_back('}');
            // '#' (0x23) becomes '}' 0x03, and '}' itself (0x7d) becomes '}' 0x5d.
            out.push_back(static_cast<char>(c ^ 0x20));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> unescapeBinary(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '}') {
            out.push_back(data[i]);
            continue;
        }
        // The increment steps onto the escaped byte; a '}' at the very end has none.
        if (++i == data.size()) return std::nullopt;
        out.push_back(static_cast<char>(data[i] ^ 0x20));
    }
    return out;
}

std::string toHex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Through unsigned, because a negative char would give a negative table index after the
        // shift.
        const auto byte = static_cast<std::uint8_t>(c);
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xF]);
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

std::string wordToHexLittleEndian(std::uint32_t value) {
    std::string out(8, '0');
    for (unsigned byte = 0; byte < 4; ++byte) {
        // 0x12345678 becomes "78563412": byte 0 is 0x78 and fills the first two digits.
        const unsigned bits = (value >> (8 * byte)) & 0xFF;
        out[2 * byte] = kHexDigits[bits >> 4];
        out[2 * byte + 1] = kHexDigits[bits & 0xF];
    }
    return out;
}

std::optional<std::uint32_t> wordFromHexLittleEndian(std::string_view hex) {
    if (hex.size() != 8) return std::nullopt;
    const auto bytes = fromHex(hex);
    if (!bytes) return std::nullopt;
    std::uint32_t value = 0;
    for (unsigned byte = 0; byte < 4; ++byte) {
        // Widened to 32 bits before the shift, so that the top byte does not run into a sign bit.
        value |= std::uint32_t{static_cast<std::uint8_t>((*bytes)[byte])} << (8 * byte);
    }
    return value;
}

std::optional<std::uint32_t> parseHexNumber(std::string_view hex) {
    // Leading zeros are allowed beyond 8 digits (gdb pads some fields).
    while (hex.size() > 8 && hex.front() == '0') hex.remove_prefix(1);
    // With at most 8 digits left the shifts below cannot lose bits: "0000000010" is cut to
    // "00000010" and gives 0x10, while "123456789" is refused.
    if (hex.empty() || hex.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : hex) {
        const int digit = hexValue(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace emu::gdb
