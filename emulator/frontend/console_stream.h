// UART0 as a person or a program talks to it while the board runs: console input streamed
// from standard input, a FIFO or any other stream as it arrives, and the console served on
// a loopback TCP port as a serial-over-network adapter would serve it.
//
// The front end calls pump() between chunks of board time; bytes that arrived meanwhile
// reach UART0 from the board's current time on, at line speed. Nothing here waits, except
// ConsoleServer::waitForClient(). The board is only touched from the caller's thread; a
// ConsoleInput is not tied to one board, so that a front end that builds a new board at a
// power cycle keeps its input.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace emu::frontend {

// Maps a terminal's or a network client's line ends (CR, CR LF) to the single line feed
// the firmware's console expects, remembering a CR that ended the previous chunk.
class LineEndFilter {
public:
    std::string operator()(std::string_view bytes);

private:
    bool afterCr_ = false;
};

class ConsoleInput {
public:
    // `path`: "-" for standard input, or a file name. A regular file's bytes are read at
    // once and queued by queueFile() (from board time 0, so that runs stay deterministic);
    // anything else (a terminal, a pipe, a FIFO, a character device such as /dev/null) is
    // read as it arrives. A terminal on standard input is set to pass every key on at once,
    // unechoed (the firmware echoes), with Enter as a line feed and Ctrl-C still ending the
    // run; the destructor restores it. Throws OptionError naming --console-in and the file.
    explicit ConsoleInput(const std::string& path);
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // Queues a regular file's bytes from the board's current time (nothing for a stream):
    // once after power-on (again after each power cycle, for a front end that has them).
    void queueFile(board::Board& board) const;
    // Passes on what has arrived to `board` (never waits).
    void pump(board::Board& board);
    // A person types at a terminal.
    bool interactive() const { return terminal_; }
    // The descriptor to wait on for more input (-1: nothing more will come).
    int descriptor() const { return ended_ || writerGone_ ? -1 : fd_; }

private:
    std::string file_;  // a regular file's bytes
    int fd_ = -1;
    bool owned_ = false;        // opened here (closed by the destructor)
    bool reopenAtEnd_ = false;  // a FIFO: its end only means no writer for now
    bool ended_ = false;
    bool writerGone_ = false;  // a FIFO between writers
    bool terminal_ = false;
    std::optional<termios> saved_;
    LineEndFilter lineEnds_;
};

// UART0 on a TCP port of the loopback address (or another one asked for): what UART0 sends
// goes to the connected client, line feeds as CR LF; what the client sends reaches UART0
// with its line ends as line feeds. One client at a time; a new one may attach after the
// last has gone, and output meanwhile is dropped, as on a serial line nobody listens to.
class ConsoleServer {
public:
    // Listens at once (port 0: any free port). Throws OptionError naming --console.
    ConsoleServer(board::Board& board, std::uint16_t port, const std::string& address);
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string endpoint() const;
    bool connected() const { return client_ >= 0; }
    // Blocks until a client connects or `cancelled` turns true (polled every 50 ms).
    void waitForClient(const std::function<bool()>& cancelled);
    // Accepts a waiting client, passes on what the client sent, sends what UART0 sent.
    void pump();
    // Descriptors to wait on for activity.
    std::vector<int> descriptors() const;

private:
    void accept();
    void drop();
    void flush();

    board::Board& board_;
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
    std::string address_;
    board::Subscription consoleListener_;
    std::string outgoing_;
    LineEndFilter lineEnds_;
};

// "tcp:PORT" -> PORT; nullopt for anything else. Throws OptionError for a bad port.
std::optional<std::uint16_t> parseTcpConsole(const std::string& console);

}  // namespace emu::frontend
