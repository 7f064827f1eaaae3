/*
 * Carries bytes between the board's console and the host, either reading a file, FIFO, terminal or
 * standard input, or serving one TCP client at a time. A regular file is read whole at
 * construction and handed over by queueFile; other sources are drained by pump, which the caller
 * has to run repeatedly. On the TCP side a callback collects board output in outgoing_, flush
 * sends it, and received bytes pass through the line-end filter to the board. Input is handed over
 * together with the board's current time.
 */
#include "frontend/console_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontend/launch.h"
#include "frontend/options.h"

namespace emu::frontend {

namespace {

// Whether `fd` has something to read (or its end) right now.
bool readable(int fd) {
    // The zero timeout makes this a pure check that never waits. Hang-up and error count as
    // readable so that the following read reports them and the caller can react.
    pollfd poll{fd, POLLIN, 0};
    return ::poll(&poll, 1, 0) > 0 && (poll.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

std::string problem(const char* what) {
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

}  // namespace

// Turns CR, LF and CR LF each into one LF. afterCr_ survives between calls, so a pair split over
// two reads still gives one line end: "a\r" then "\nb" yields "a\n" then "b".
std::string LineEndFilter::operator()(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\n' && afterCr_) {
            afterCr_ = false;  // the LF of a CR LF pair: the CR already made the line end
            continue;
        }
        afterCr_ = c == '\r';
        out.push_back(c == '\r' ? '\n' : c);
    }
    return out;
}

// --- ConsoleInput ------------------------------------------------------------------------

ConsoleInput::ConsoleInput(const std::string& path) {
    const std::string option = "--console-in " + path;
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            throw OptionError(
                option + (errno == ENOENT ? ": no such file" : ": " + problem("cannot reach it")));
        }
        if (S_ISDIR(status.st_mode)) throw OptionError(option + ": is a directory, not a file");
        if (S_ISREG(status.st_mode)) {
            file_ = readConsoleInputFile(path);
            // The whole content is already in file_, so pump must not touch a descriptor for it.
            ended_ = true;
            return;
        }
        // Without O_NONBLOCK, opening a FIFO would wait for its first writer.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw OptionError(option + ": " + problem("cannot open it for reading"));
        owned_ = true;
        reopenAtEnd_ = S_ISFIFO(status.st_mode);
    }
    if (::isatty(fd_) == 1) {
        termios mode{};
        if (::tcgetattr(fd_, &mode) == 0) {
            saved_ = mode;
            terminal_ = true;
            // Every key at once and unechoed; Enter (CR) becomes the firmware's line feed;
            // Ctrl-C and Ctrl-\ keep their signals; output processing stays (LF -> CR LF).
            mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
            mode.c_iflag &= ~static_cast<tcflag_t>(IXON | INLCR | IGNCR);
            mode.c_iflag |= ICRNL;
            // A read returns as soon as one byte is there, with no timer.
            mode.c_cc[VMIN] = 1;
            mode.c_cc[VTIME] = 0;
            ::tcsetattr(fd_, TCSANOW, &mode);
        }
    }
}

// The terminal mode has to be restored while the descriptor is still open. Standard input is not
// owned and so stays open.
ConsoleInput::~ConsoleInput() {
    if (saved_) ::tcsetattr(fd_, TCSANOW, &*saved_);
    if (owned_ && fd_ >= 0) ::close(fd_);
}

void ConsoleInput::queueFile(board::Board& board) const {
    if (!file_.empty()) board.consoleInput(file_, board.seconds());
}

void ConsoleInput::pump(board::Board& board) {
    char buffer[4096];
    while (!ended_ && readable(fd_)) {
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (count <= 0) {
            // A FIFO stays open for the next writer; poll() would report its end at once
            // again, so the caller is not told to wait on it until a writer comes.
            if (reopenAtEnd_)
                writerGone_ = true;
            else
                ended_ = true;
            return;
        }
        writerGone_ = false;
        const std::string_view bytes(buffer, static_cast<std::size_t>(count));
        // Bytes from a pipe or FIFO go through unchanged; the line-end filter applies to a
        // terminal alone.
        board.consoleInput(terminal_ ? lineEnds_(bytes) : std::string(bytes), board.seconds());
    }
}

// --- ConsoleServer -----------------------------------------------------------------------

std::optional<std::uint16_t> parseTcpConsole(const std::string& console) {
    // No value means that the option does not name a TCP console, which is different from a
    // malformed port, which throws.
    if (!console.starts_with("tcp:")) return std::nullopt;
    const std::string port = console.substr(4);
    unsigned long value = 0;
    std::size_t used = 0;
    try {
        value = std::stoul(port, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoul stops at the first non-digit, so "80x" gives used = 2 against a size of 3 and is
    // refused. It also accepts signs, hence the explicit check. A failed conversion leaves used at
    // 0, which cannot match a non-empty port.
    if (port.empty() || used != port.size() || value > 65535 || port[0] == '-' || port[0] == '+')
        throw OptionError("--console " + console + ": expected tcp:PORT with PORT 0 to 65535");
    return static_cast<std::uint16_t>(value);
}

ConsoleServer::ConsoleServer(board::Board& board, std::uint16_t port, const std::string& address)
    : board_(board), address_(address) {
    const std::string where = "--console tcp:" + std::to_string(port);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1)
        throw OptionError(where + ": '" + address + "' is not an IPv4 address");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) throw OptionError(where + ": " + problem("cannot make a socket"));
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(listener_, 1) != 0) {
        // The message is built before close, which could overwrite errno. The close is needed here
        // because a throwing constructor never runs the destructor.
        const std::string text =
            problem(("cannot listen on " + address + ":" + std::to_string(port)).c_str());
        ::close(listener_);
        throw OptionError(where + ": " + text);
    }
    // With port 0 the system picks a free port, so the real one is read back for endpoint().
    socklen_t length = sizeof socketAddress;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&socketAddress), &length);
    port_ = ntohs(socketAddress.sin_port);
    // This just queues; sending is left to flush. Output produced while no client is connected is
    // discarded.
    consoleListener_ = board.onConsole([this](char c) {
        if (client_ < 0) return;
        if (c == '\n') outgoing_.push_back('\r');
        outgoing_.push_back(c);
    });
}

// The callback goes first so that nothing more is queued, then flush makes a last attempt to send
// before the client is closed.
ConsoleServer::~ConsoleServer() {
    consoleListener_.reset();
    flush();
    drop();
    if (listener_ >= 0) ::close(listener_);
}

std::string ConsoleServer::endpoint() const {
    return address_ + ":" + std::to_string(port_);
}

void ConsoleServer::waitForClient(const std::function<bool()>& cancelled) {
    while (client_ < 0 && !(cancelled && cancelled())) {
        // Waits at most 50 ms at a time so that cancelled is asked again regularly.
        pollfd poll{listener_, POLLIN, 0};
        if (::poll(&poll, 1, 50) > 0) accept();
    }
}

void ConsoleServer::accept() {
    if (client_ >= 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    client_ = client;
    // A fresh filter keeps a CR that ended the previous client's input from swallowing this
    // client's first LF.
    lineEnds_ = {};
}

void ConsoleServer::drop() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    // Unsent output belongs to the old client and must not reach the next one.
    outgoing_.clear();
}

void ConsoleServer::flush() {
    while (client_ >= 0 && !outgoing_.empty()) {
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // would end the process. A partial send is normal; the loop goes on with the rest.
        const ssize_t sent = ::send(client_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that reads slowly: what it cannot take yet waits, up to a bound past
            // which the oldest output is dropped (as a serial line would lose it).
            constexpr std::size_t kMaxBacklog = 1 << 20;
            // The bound is 1048576 bytes: a backlog of 1048676 loses its first 100.
            if (outgoing_.size() > kMaxBacklog) outgoing_.erase(0, outgoing_.size() - kMaxBacklog);
            return;
        }
        if (sent <= 0) {
            drop();
            return;
        }
        outgoing_.erase(0, static_cast<std::size_t>(sent));
    }
}

void ConsoleServer::pump() {
    if (client_ < 0 && readable(listener_)) accept();
    char buffer[4096];
    while (client_ >= 0 && readable(client_)) {
        const ssize_t count = ::recv(client_, buffer, sizeof buffer, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) break;
        if (count <= 0) {
            drop();
            break;
        }
        board_.consoleInput(lineEnds_(std::string_view(buffer, static_cast<std::size_t>(count))),
                            board_.seconds());
    }
    flush();
}

std::vector<int> ConsoleServer::descriptors() const {
    // The listener is left out while a client is connected: pump would not accept a second one, so
    // a waiting connection would wake the caller again and again.
    return {client_ >= 0 ? client_ : listener_};
}

}  // namespace emu::frontend
