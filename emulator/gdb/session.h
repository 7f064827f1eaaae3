// The debugger's side of one gdb connection, without the socket: it interprets packet
// payloads against a board (registers, memory through the bus, breakpoints as board hooks,
// watchpoints as bus watches) and produces the replies. Resuming is left to its caller
// (the server), which runs the board and asks for the stop reply when it stops.
//
// Stops the session raises while the board runs (a breakpoint, a watchpoint, an exception
// taken by one of the boot firmware's default handlers) are recorded here and end the
// board's current run operation through Board::requestStop().
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu/arm7tdmi.h"

namespace emu::board {
class Board;
struct BootHandlerReport;
}  // namespace emu::board

namespace emu::gdb {

class SourceLines;

// Signal numbers of the remote protocol.
inline constexpr int kSigInt = 2;
inline constexpr int kSigIll = 4;
inline constexpr int kSigTrap = 5;
inline constexpr int kSigSegv = 11;

enum class Resume { None, Continue, Step };

struct SessionReply {
    std::optional<std::string> packet;  // payload to send; nullopt: send nothing now
    Resume resume = Resume::None;
    bool detach = false;  // reply sent, then the connection ends (see keepHaltedOnDetach)
    bool kill = false;    // the debugger ended the program: the front end stops
    // A monitor command resumed or halted the CPU behind the debugger's back, as a JTAG
    // server's `resume` and `halt` do: the debugger still believes the CPU stopped and
    // expects no stop reply.
    enum class Monitor { None, Resume, Halt };
    Monitor monitorRun = Monitor::None;
};

struct StopInfo {
    enum class Watch { None, Write, Read, Access };
    int signal = kSigTrap;
    Watch watch = Watch::None;
    std::uint32_t watchAddress = 0;
    std::string message;  // said on the debugger's console before the stop reply
};

class Session {
public:
    // `lines` (may be null, must outlive the session) names functions and source lines in
    // the messages of exception stops.
    explicit Session(board::Board& board, const SourceLines* lines = nullptr);
    ~Session();  // removes its breakpoints and watchpoints from the board
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Interprets one packet payload (as the parser delivered it).
    SessionReply handle(std::string_view payload);

    // --- run control, for the server ---
    // A stop happened (or was requested) since the last resume.
    bool stopPending() const { return pending_.has_value(); }
    // Records a stop (the first one since the last resume wins) and ends the board's run.
    void raiseStop(StopInfo stop);
    // Takes the pending stop (or a plain SIGTRAP) as the current one and returns its
    // message for the console; stopReply() then describes it.
    StopInfo takeStop();
    std::string stopReply() const;
    // Called by the front end on every exception entry (the CPU's observer).
    void exceptionTaken(cpu::Exception kind, std::uint32_t address);
    // Called when a boot-firmware default handler has reported.
    void bootHandlerReported(const board::BootHandlerReport& report);
    // Executes one instruction for a step request (interrupts stay pending meanwhile, so that
    // stepping through source does not wander into handlers; an idle CPU runs until the
    // interrupt that wakes it), then records a SIGTRAP stop unless something else stopped.
    void step();
    // The debugger asked for QStartNoAckMode: from the reply on, no acknowledgements.
    bool noAckMode() const { return noAck_; }

private:
    // (address, type: 0 software, 1 hardware)
    using BreakpointKey = std::pair<std::uint32_t, int>;
    struct Watchpoint {
        std::uint32_t address;
        std::uint32_t length;
        int type;  // 2 write, 3 read, 4 access
        std::vector<int> watchIds;
    };

    std::string handleQuery(std::string_view payload, SessionReply& reply);
    std::string handleV(std::string_view payload, SessionReply& reply);
    std::string readRegisters() const;
    std::string writeRegisters(std::string_view hex);
    std::string readRegister(std::string_view args) const;
    std::string writeRegister(std::string_view args);
    std::string readMemory(std::string_view args);
    std::string writeMemory(std::string_view args, bool binary);
    std::string insertPoint(std::string_view args);
    std::string removePoint(std::string_view args);
    std::string readFeatures(std::string_view args) const;
    std::string crc(std::string_view args);
    std::string monitor(std::string_view hexCommand, SessionReply& reply);
    // Monitor commands (each takes the words after its name).
    std::string monitorHelp(std::string_view args, SessionReply& reply);
    std::string monitorTime(std::string_view args, SessionReply& reply);
    std::string monitorHalt(std::string_view args, SessionReply& reply);
    std::string monitorResume(std::string_view args, SessionReply& reply);
    std::string monitorResetInit(std::string_view args, SessionReply& reply);
    std::string monitorResetHalt(std::string_view args, SessionReply& reply);
    std::string monitorReset(std::string_view args, SessionReply& reply);
    std::string monitorRegister(std::string_view args, SessionReply& reply);
    std::string monitorDeviceRegisters(std::string_view args, SessionReply& reply);
    std::string monitorEvents(std::string_view args, SessionReply& reply);
    std::string haltedState() const;
    struct MonitorCommand;
    static std::span<const MonitorCommand> monitorCommands();
    std::string monitorSave(std::string_view args, SessionReply& reply);
    std::string monitorRestore(std::string_view args, SessionReply& reply);
    void removeAll();
    std::string describeAddress(std::uint32_t address) const;

    board::Board& board_;
    const SourceLines* lines_;
    std::map<BreakpointKey, int> breakpoints_;  // the board hook of each
    std::vector<Watchpoint> watchpoints_;
    std::optional<StopInfo> pending_;
    StopInfo current_{kSigTrap, StopInfo::Watch::None, 0, {}};
    bool noAck_ = false;
};

}  // namespace emu::gdb
