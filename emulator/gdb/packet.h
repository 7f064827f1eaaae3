// Framing of gdb's Remote Serial Protocol, without any socket: a byte-at-a-time parser
// that turns what the debugger sends into packets, interrupts and acknowledgements, and
// the encoder of the stub's packets, plus the hexadecimal and binary codings the packets
// use.
//
// A packet is `$payload#cc` with cc the modulo-256 sum of the payload bytes in two hex
// digits. The parser never grows beyond kMaxPayload bytes: a longer packet is swallowed to
// its end and reported as Oversized, a wrong or non-hex checksum as BadChecksum (the stub
// answers '-'), and bytes outside a packet other than the interrupt (0x03) and the
// acknowledgements are ignored, so no input can make it hang or grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu::gdb {

struct PacketEvent {
    enum class Kind {
        Packet,       // a well-formed packet; `payload` holds it (escapes not decoded)
        Interrupt,    // the debugger's Ctrl-C (byte 0x03 outside a packet)
        Ack,          // '+'
        Nak,          // '-': the debugger asks for the last packet again
        BadChecksum,  // a complete packet whose checksum is wrong or not hexadecimal
        Oversized,    // a complete packet longer than kMaxPayload (its content is dropped)
    };
    Kind kind;
    std::string payload;
};

class PacketParser {
public:
    // Largest payload accepted, as advertised to the debugger (PacketSize).
    static constexpr std::size_t kMaxPayload = 16384;

    // Consumes one byte; returns the event it completes, if any.
    std::optional<PacketEvent> push(char byte);
    // Consumes many bytes; appends the events they complete.
    void push(std::string_view bytes, std::vector<PacketEvent>& events);
    // True while in the middle of a packet.
    bool inPacket() const { return state_ != State::Idle; }

private:
    enum class State { Idle, Payload, Checksum1, Checksum2 };
    State state_ = State::Idle;
    std::string payload_;
    bool overflow_ = false;
    std::uint8_t sum_ = 0;
    char checksumHigh_ = 0;
};

// `$payload#cc`. The payload is sent as given: text replies contain none of $ # } *, and
// binary data goes through escapeBinary first.
std::string encodePacket(std::string_view payload);
// Escapes $ # } * as '}' followed by the byte XOR 0x20 (binary data in replies and in the
// X packet).
std::string escapeBinary(std::string_view data);
// The inverse; nullopt when the data ends inside an escape.
std::optional<std::string> unescapeBinary(std::string_view data);

// Hexadecimal codings.
std::string toHex(std::string_view bytes);
// Two hex digits per byte; nullopt for an odd length or a non-hex digit.
std::optional<std::string> fromHex(std::string_view hex);
// A 32-bit word as 8 hex digits, least significant byte first (target byte order).
std::string wordToHexLittleEndian(std::uint32_t value);
// The inverse of wordToHexLittleEndian: exactly 8 hex digits.
std::optional<std::uint32_t> wordFromHexLittleEndian(std::string_view hex);
// A big-endian hex number of 1 to 8 digits (addresses, lengths, register numbers).
std::optional<std::uint32_t> parseHexNumber(std::string_view hex);

}  // namespace emu::gdb
