/*
 * Turns script text into checked steps and plays them against a board as a small state machine.
 * The whole text is parsed before a player can exist, so a malformed line is reported before any
 * step has run. The player keeps the index of the current step, whether it has been started, and
 * its deadline; advance() starts or polls steps until one has to wait, and deadline() tells the
 * caller when to come back. The first failure is stored, stops all further play and leaves the
 * index on the failing step.
 */
#include "frontend/script.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "board/panel_image.h"
#include "common/hex.h"
#include "frontend/options.h"

namespace emu::frontend {

namespace {

constexpr double kDefaultTimeout = 10.0;
constexpr double kDefaultHold = 0.1;

// Splits a line into words; a word in double quotes may hold spaces and C escapes (decoded
// later). A '#' outside quotes starts a comment.
struct Word {
    std::string text;
    bool quoted;
};

// `where` is the message prefix naming the file and line. A quote or '#' also ends an unquoted
// word, so `press A#note` gives `press` and `A`, and `wait"x"` gives two words.
std::vector<Word> splitWords(const std::string& line, const std::string& where) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // A backslash and the character after it are copied as a pair, so the quote in
                // `"a\"b"` does not close the text. decodeEscapes() resolves the pairs once the
                // closing quote is found.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    text += line.substr(i, 2);
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    text.push_back(line[i++]);
                }
            }
            if (!closed) throw OptionError(where + ": the text has no closing quote");
            words.push_back({decodeEscapes(where, text), true});
        } else {
            const std::size_t end = line.find_first_of(" \t\r\"#", i);
            // With no delimiter left, `end` is npos and the length is huge; substr() cuts it to
            // the rest of the line.
            words.push_back({line.substr(i, end - i), false});
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return words;
}

// Fills either the push-button fields or the keypad key of `step`. Letters may be in either case:
// `a` and `A` both give key 10.
void parseKey(ScriptStep& step, const std::string& name, const std::string& where) {
    if (name == "left" || name == "right") {
        step.button = true;
        step.whichButton = name == "left" ? board::Button::Left : board::Button::Right;
        return;
    }
    if (name.size() != 1 || !std::isxdigit(static_cast<unsigned char>(name[0])))
        throw OptionError(where + ": '" + name + "' is not a key (0-9, A-F, left or right)");
    // One hexadecimal digit is certain here, so stoul() cannot throw.
    step.key = static_cast<unsigned>(std::stoul(name, nullptr, 16));
}

// "[WORD SECONDS]" at `at`: the seconds after the keyword, or the default.
double optionalSeconds(const std::vector<Word>& words, std::size_t at, const char* keyword,
                       double fallback, const std::string& where) {
    if (words.size() <= at) return fallback;
    // The size must match exactly, which refuses both a keyword without its number and stray words
    // after it, and makes the access to words[at + 1] valid.
    if (words[at].text != keyword || words.size() != at + 2)
        throw OptionError(where + ": expected '" + keyword + " SECONDS' after the step");
    return parseSeconds(where, words[at + 1].text);
}

// The console's last (partial) line, for messages.
std::string lastLine(const std::string& console) {
    // Line feeds at the end are dropped first; otherwise a console that ends in a newline would
    // give an empty last line.
    std::string text = console;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t newline = text.rfind('\n');
    text = newline == std::string::npos ? text : text.substr(newline + 1);
    // Keeps the end of a long line: 100 characters become "..." and the last 77, which makes 80.
    if (text.size() > 80) text = "..." + text.substr(text.size() - 77);
    std::string shown;
    for (char c : text) {
        // Control and other unprintable bytes are written as \xNN, so an escape byte in the
        // firmware's output shows as \x1b and does not act on the user's terminal.
        if (std::isprint(static_cast<unsigned char>(c))) {
            shown.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        }
    }
    return shown;
}

}  // namespace

// Throws at the first bad line. Blank and comment lines give no step but still count, so the line
// numbers agree with an editor's.
Script parseScript(const std::string& text, const std::string& path) {
    Script script{path, {}};
    std::istringstream lines(text);
    std::string line;
    for (unsigned number = 1; std::getline(lines, line); ++number) {
        const std::string where = "--script " + path + ":" + std::to_string(number);
        const std::vector<Word> words = splitWords(line, where);
        if (words.empty()) continue;
        ScriptStep step{};
        step.line = number;
        step.source = line;
        while (!step.source.empty() && std::isspace(static_cast<unsigned char>(step.source.back())))
            step.source.pop_back();
        // Some word was found on the line, so there is a character that is not blank and the
        // search cannot return npos.
        step.source.erase(0, step.source.find_first_not_of(" \t"));
        const std::string& verb = words[0].text;
        // `need` sets a minimum and suits steps with an optional tail, whose remaining words
        // optionalSeconds() checks; `only` demands an exact count. Both run before words are
        // accessed by index.
        const auto need = [&](std::size_t count, const char* form) {
            if (words.size() < count) throw OptionError(where + ": expected " + form);
        };
        const auto only = [&](std::size_t count, const char* form) {
            if (words.size() != count) throw OptionError(where + ": expected " + form);
        };
        if (verb == "wait") {
            need(2, "wait \"TEXT\" [within SECONDS]");
            step.kind = ScriptStep::Kind::Wait;
            step.text = words[1].text;
            // An empty text would be found at once at any position, so the wait would wait for
            // nothing.
            if (step.text.empty()) throw OptionError(where + ": the text is empty");
            step.seconds = optionalSeconds(words, 2, "within", kDefaultTimeout, where);
        } else if (verb == "press") {
            need(2, "press KEY [for SECONDS]");
            step.kind = ScriptStep::Kind::Press;
            parseKey(step, words[1].text, where);
            step.seconds = optionalSeconds(words, 2, "for", kDefaultHold, where);
        } else if (verb == "down" || verb == "up") {
            only(2, verb == "down" ? "down KEY" : "up KEY");
            step.kind = verb == "down" ? ScriptStep::Kind::Down : ScriptStep::Kind::Up;
            parseKey(step, words[1].text, where);
        } else if (verb == "type") {
            only(2, "type \"TEXT\"");
            step.kind = ScriptStep::Kind::Type;
            step.text = words[1].text;
        } else if (verb == "sleep") {
            only(2, "sleep SECONDS");
            step.kind = ScriptStep::Kind::Sleep;
            step.seconds = parseSeconds(where, words[1].text);
        } else if (verb == "screenshot" || verb == "compare") {
            only(2, verb == "compare" ? "compare FILE.png" : "screenshot FILE.png");
            step.kind =
                verb == "compare" ? ScriptStep::Kind::Compare : ScriptStep::Kind::Screenshot;
            step.text = words[1].text;
        } else if (verb == "check") {
            need(3, "check segs 0xNN, check leds A B or check lcd on|off");
            step.kind = ScriptStep::Kind::Check;
            step.text = words[1].text;
            if (step.text == "segs") {
                only(3, "check segs 0xNN");
                unsigned long value = 0;
                std::size_t used = 0;
                try {
                    // Base 0 takes the notation from the prefix: 0x3F, 63 and 077 all mean the
                    // same byte.
                    value = std::stoul(words[2].text, &used, 0);
                } catch (const std::exception&) {
                    used = 0;
                }
                // `used` is 0 after a failed conversion, and less than the word's length when
                // characters are left over, as in `0x3Fz`.
                if (used == 0 || used != words[2].text.size() || value > 0xFF)
                    throw OptionError(where + ": '" + words[2].text + "' is not a byte");
                // Stored in the very form check() produces, since the two are compared as strings:
                // `63` and `0x3f` become the same value.
                step.value = hex(static_cast<unsigned>(value) & 0xFF, 2);
            } else if (step.text == "leds") {
                only(4, "check leds A B (each 0 or 1)");
                for (std::size_t i = 2; i < 4; ++i) {
                    if (words[i].text != "0" && words[i].text != "1")
                        throw OptionError(where + ": an LED is 0 (dark) or 1 (lit)");
                }
                // Joined by one space, as check() does, whatever spacing the script used.
                step.value = words[2].text + " " + words[3].text;
            } else if (step.text == "lcd") {
                only(3, "check lcd on|off");
                if (words[2].text != "on" && words[2].text != "off")
                    throw OptionError(where + ": the display is on or off");
                step.value = words[2].text;
            } else {
                throw OptionError(where + ": '" + step.text +
                                  "' is not a device to check (segs, leds or lcd)");
            }
        } else if (verb == "expect") {
            need(2, "expect fault [within SECONDS]");
            if (words[1].text != "fault")
                throw OptionError(where + ": expected 'expect fault [within SECONDS]'");
            step.kind = ScriptStep::Kind::ExpectFault;
            step.seconds = optionalSeconds(words, 2, "within", kDefaultTimeout, where);
        } else {
            throw OptionError(where + ": '" + verb +
                              "' is not a step (wait, press, down, up, type, sleep, screenshot, "
                              "compare, check, expect)");
        }
        script.steps.push_back(std::move(step));
    }
    return script;
}

Script loadScript(const std::string& path) {
    std::error_code error;
    // Tested first because on Linux a directory can be opened as a stream and then reads as empty,
    // which would look like a script without steps. The error_code overloads keep these queries
    // from throwing.
    if (std::filesystem::is_directory(path, error))
        throw OptionError("--script " + path + ": is a directory, not a file");
    if (!std::filesystem::exists(path, error))
        throw OptionError("--script " + path + ": no such file");
    std::ifstream in(path);
    if (!in) throw OptionError("--script " + path + ": cannot open the file for reading");
    return parseScript(std::string(std::istreambuf_iterator<char>(in), {}), path);
}

// The listener captures `this`, so the player must stay where it was built. The board, and the
// fault watch when there is one, must outlive it.
ScriptPlayer::ScriptPlayer(board::Board& board, Script script, FaultWatch* faults)
    : board_(board), script_(std::move(script)), faults_(faults) {
    // A wait ends on the very character that completes its text.
    consoleListener_ = board.onConsole([this](char) {
        if (failure_ || next_ >= script_.steps.size() || !started_) return;
        const ScriptStep& step = script_.steps[next_];
        // The text must end at the newest character and lie wholly after what the last wait
        // consumed: with the cursor at 10 and a text of 5 characters, the console needs at least
        // 15. This just asks the board to stop; the step is completed by waitingDone() on the next
        // advance().
        if (step.kind == ScriptStep::Kind::Wait && board_.console().ends_with(step.text) &&
            board_.console().size() >= consoleCursor_ + step.text.size()) {
            board_.requestStop();
        }
    });
}

// A successful `expect fault` leaves the watch expecting for the rest of the script, so it is
// switched back here.
ScriptPlayer::~ScriptPlayer() {
    if (faults_ != nullptr) faults_->setExpecting(false);
}

// Infinity also before the first advance(), since no step has been started yet; the caller has to
// make that first call without being prompted.
double ScriptPlayer::deadline() const {
    if (failure_ || next_ >= script_.steps.size() || !started_)
        return std::numeric_limits<double>::infinity();
    return stepDeadline_;
}

// Builds `PATH:LINE: STEP: what` and stops expecting faults. The step index is left alone, so
// passed() stays false.
void ScriptPlayer::fail(const ScriptStep& step, const std::string& what) {
    failure_ = script_.path + ":" + std::to_string(step.line) + ": " + step.source + ": " + what;
    if (faults_ != nullptr) faults_->setExpecting(false);
}

// Plays as many steps as it can in one call: `down 5`, `up 5`, `sleep 1` does the first two and
// returns in the third, with started_ still set so that the next call polls the sleep instead of
// starting it again.
void ScriptPlayer::advance() {
    while (!failure_ && next_ < script_.steps.size()) {
        const ScriptStep& step = script_.steps[next_];
        if (!started_) {
            started_ = true;
            if (!start(step)) return;
        } else if (!waitingDone(step)) {
            return;
        }
        // A failing step also reports itself done, so the failure has to be tested before moving
        // on.
        if (failure_) return;
        started_ = false;
        ++next_;
    }
}

bool ScriptPlayer::start(const ScriptStep& step) {
    const double now = board_.seconds();
    // Time counts from the moment the step starts, not from the end of an earlier wait. Steps that
    // finish at once have no use for this value.
    stepDeadline_ = now + step.seconds;
    switch (step.kind) {
        case ScriptStep::Kind::Wait:
            // The text may already be on the console, printed while earlier steps were played, so
            // look before waiting.
            return waitingDone(step);
        case ScriptStep::Kind::Press:
            if (step.button)
                board_.pressButton(step.whichButton, now, step.seconds);
            else
                board_.pressKey(step.key, now, step.seconds);
            return false;  // until released
        case ScriptStep::Kind::Down:
        case ScriptStep::Kind::Up: {
            const bool down = step.kind == ScriptStep::Kind::Down;
            if (step.button)
                board_.setButtonDown(step.whichButton, down);
            else
                board_.setKeyDown(step.key, down);
            return true;
        }
        case ScriptStep::Kind::Type:
            board_.consoleInput(step.text + "\n", now);
            return true;
        case ScriptStep::Kind::Sleep:
            // A sleep of 0 is over at once and does not hold up the steps behind it.
            return step.seconds <= 0;
        case ScriptStep::Kind::Screenshot:
            try {
                // An image error becomes a failure of this step instead of leaving advance() as an
                // exception.
                board::writePanelPng(step.text, board_.panel());
            } catch (const board::ImageError& error) {
                fail(step, error.what());
            }
            return true;
        case ScriptStep::Kind::Compare: {
            const std::string difference = compare(step);
            if (!difference.empty()) fail(step, difference);
            return true;
        }
        case ScriptStep::Kind::Check: {
            const std::string seen = check(step);
            if (seen != step.value) fail(step, "the " + step.text + " state is " + seen);
            return true;
        }
        case ScriptStep::Kind::ExpectFault:
            if (faults_ == nullptr) {
                fail(step, "this front end does not watch for faults");
                return true;
            }
            faults_->setExpecting(true);
            // The count is noted now, so that faults counted before this step do not satisfy it.
            faultsBefore_ = faults_->expectedCount();
            return false;
    }
    return true;
}

// The board may stop on a cycle just short of the requested time; a comparison in seconds could
// then find the deadline not yet reached although the board has run as far as it was asked to.
bool ScriptPlayer::reached(double seconds) const {
    // In cycles, as the board schedules: a time maps to the nearest cycle, which may lie a
    // fraction of a cycle before it.
    return board_.clock().now() >= board_.clock().cyclesAt(seconds);
}

// True means the step is over, either done or failed, so callers must look at failure_ as well.
// Wait and ExpectFault test for success before the deadline, so an event that arrives exactly at
// the deadline still counts.
bool ScriptPlayer::waitingDone(const ScriptStep& step) {
    const double now = board_.seconds();
    switch (step.kind) {
        case ScriptStep::Kind::Wait: {
            const std::size_t found = board_.console().find(step.text, consoleCursor_);
            if (found != std::string::npos) {
                // Moves past the match so that each wait consumes its text. With "ok ok" on the
                // console, a first `wait "ok"` matches at 0 and leaves the cursor at 2, a second
                // matches at 3 and leaves it at 5, and a third needs new output.
                consoleCursor_ = found + step.text.size();
                return true;
            }
            if (reached(stepDeadline_)) {
                char text[64];
                std::snprintf(text, sizeof text, "not seen within %g s (board time %.6f s)",
                              step.seconds, now);
                fail(step, std::string(text) + "; the console's last line: \"" +
                               lastLine(board_.console()) + "\"");
                return true;
            }
            return false;
        }
        case ScriptStep::Kind::ExpectFault:
            // faults_ is not null here: start() fails the step when there is no watch.
            if (faults_->expectedCount() > faultsBefore_) {
                // The fault and its aftermath (the handler's report) are what was expected.
                return true;
            }
            if (reached(stepDeadline_)) {
                char text[64];
                std::snprintf(text, sizeof text, "no fault within %g s (board time %.6f s)",
                              step.seconds, now);
                fail(step, text);
                return true;
            }
            return false;
        default:
            // Press and Sleep end up here: they are done when their time has passed and cannot
            // fail.
            return reached(stepDeadline_);
    }
}

// Does nothing when the script has already passed or failed.
void ScriptPlayer::runEnded() {
    if (failure_ || next_ >= script_.steps.size()) return;
    const ScriptStep& step = script_.steps[next_];
    // The run may have ended at the very moment the current step was fulfilled. It is then
    // completed, and advance() plays the steps behind it that need no board time, such as a final
    // screenshot.
    if (started_ && waitingDone(step) && !failure_) {
        started_ = false;
        ++next_;
        advance();
        if (failure_ || next_ >= script_.steps.size()) return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "the run ended at board time %.6f s before this step was done",
                  board_.seconds());
    // Indexes again instead of using `step`, because advance() may have moved on to a later one.
    fail(script_.steps[next_], text);
}

// Gives the device's present state in the form parseScript() stored as the expected value, so any
// change of format must be made in both places.
std::string ScriptPlayer::check(const ScriptStep& step) {
    if (step.text == "segs") return hex(board_.segsLatch(), 2);
    if (step.text == "leds") {
        const auto lit = board_.ledsLit();
        return std::string(lit[0] ? "1" : "0") + " " + (lit[1] ? "1" : "0");
    }
    // The parser admits just segs, leds and lcd, so what is left is the display.
    return board_.displayOn() ? "on" : "off";
}

// Returns an empty string when the images match, otherwise the text of the failure; an unreadable
// file counts as a difference.
std::string ScriptPlayer::compare(const ScriptStep& step) {
    board::LuminanceImage expected;
    try {
        expected = board::readLuminancePng(step.text);
    } catch (const board::ImageError& error) {
        return error.what();
    }
    const board::PanelFrame frame = board_.panel();
    // Must come before the pixel loop, which uses one index for both images.
    if (expected.width != frame.width || expected.height != frame.height) {
        return "the image is " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height) + ", the panel " + std::to_string(frame.width) +
               "x" + std::to_string(frame.height);
    }
    const std::vector<std::uint8_t> seen = board::panelLuminance(frame);
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The count goes up just for a mismatch, since && skips the right side otherwise; its old
        // value 0 marks the first one, whose index is kept.
        if (seen[i] != expected.pixels[i] && differing++ == 0) first = i;
    }
    if (differing == 0) return {};
    char text[160];
    // Pixels are stored row by row, so the remainder gives the column and the quotient the row: in
    // a frame 320 wide, index 645 is x 5, y 2.
    std::snprintf(text, sizeof text,
                  "%zu of %zu pixels differ (the first at x %zu, y %zu: %u on the panel, %u in "
                  "the image)",
                  differing, seen.size(), first % frame.width, first / frame.width, seen[first],
                  expected.pixels[first]);
    return text;
}

}  // namespace emu::frontend
