// Fuzz target: a whole gdb remote-protocol session against a real board with the gdb test
// image loaded. The input is the byte stream a debugger sends; each packet the parser frames
// is handled by the session, and resuming runs the board for a little board time.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "gdb/packet.h"
#include "gdb/session.h"

namespace {

// Board time one continue may run (the image faults and stops well within it).
constexpr double kContinueSeconds = 0.002;
constexpr int kMaxResumes = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace emu::gdb;
    emu::board::Board board;
    board.loadElf(GDB_TEST_IMAGE);
    Session session(board);
    PacketParser parser;
    std::vector<PacketEvent> events;
    parser.push(std::string_view(reinterpret_cast<const char*>(data), size), events);
    int resumes = 0;
    for (const PacketEvent& event : events) {
        if (event.kind != PacketEvent::Kind::Packet) continue;
        const SessionReply reply = session.handle(event.payload);
        if (reply.packet && reply.packet->size() > PacketParser::kMaxPayload) __builtin_trap();
        if (reply.kill || reply.detach) break;
        if (reply.resume == Resume::None || ++resumes > kMaxResumes) continue;
        if (reply.resume == Resume::Step) {
            session.step();
        } else {
            board.runFor(kContinueSeconds);
        }
        session.takeStop();
        session.stopReply();
    }
    return 0;
}
