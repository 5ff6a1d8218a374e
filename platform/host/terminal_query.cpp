/*
 * Finds out whether a terminal shows true colour by sending it questions and sorting its replies
 * from typed keys. AskTerminal writes the questions and gathers input until the last answer, the
 * deadline or a failure; ParseTerminalAnswers splits what came into answers and keys, and
 * AnswersShowTrueColour judges the answers. Replies arrive on the same input as typing, so the
 * caller has to handle the bytes returned in *keys as input.
 */
#include "platform/host/terminal_query.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "platform/host/terminal_tty.h"

// The reset comes after the read-back, which needs the test background still set, and before
// anything else is drawn in it.
const char TerminalColourQuestions[] = "\x1b[48;2;1;2;3m" // a true-colour background...
                                       "\x1bP$qm\x1b\\"   // ...read back
                                       "\x1b[0m"
                                       "\x1bP+q524742;5463\x1b\\" // RGB and Tc, in hex
                                       "\x1b[>0q"                 // name and version
                                       "\x1b[c";                  // device attributes

namespace {

// Splits SGR parameters at ';' and ':', keeping empty fields.
std::vector<std::string> Fields(const std::string &text) {
    // Starting with one field keeps back() valid and makes empty text one empty field.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ';' || c == ':')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Whether SGR parameters hold the background 1, 2, 3 in true colour, in
// either form: 48;2;1;2;3 or 48:2::1:2:3 (with a colour space field).
bool HoldsDirectBackground(const std::string &parameters) {
    const std::vector<std::string> f = Fields(parameters);
    // A match needs five fields from i on. The search goes through all positions because other
    // attributes may come first, as in 0;48;2;1;2;3.
    for (size_t i = 0; i + 4 < f.size(); ++i) {
        if (f[i] != "48" || f[i + 1] != "2") continue;
        size_t at = i + 2;
        // For 48:2::1:2:3 field 2 is empty, so the colours are read from field 3 on.
        if (f[at].empty() && at + 3 < f.size()) ++at; // the empty colour space
        if (at + 2 < f.size() && f[at] == "1" && f[at + 1] == "2" && f[at + 2] == "3") return true;
    }
    return false;
}

// One device control string's text (between ESC P and ST).
void TakeControlString(const std::string &text, TerminalAnswers *answers) {
    // Cuts off the three-byte prefix and the final m: 1$r48;2;1;2;3m has 14 bytes, and the 10 from
    // offset 3 are the parameters.
    if (text.rfind("1$r", 0) == 0 && text.back() == 'm') {
        answers->directBackground |= HoldsDirectBackground(text.substr(3, text.size() - 4));
    } else if (text.rfind("1+r", 0) == 0) {
        // Capabilities it has, as hex names, each maybe with a value.
        for (const std::string &item : Fields(text.substr(3))) {
            // Without an = find gives npos and substr takes the whole item.
            const std::string name = item.substr(0, item.find('='));
            answers->rgbCapability |= name == "524742" || name == "5463";
        }
    } else if (text.rfind(">|", 0) == 0) {
        answers->version = text.substr(2);
    }
}

} // namespace

TerminalAnswers ParseTerminalAnswers(const std::string &bytes, std::string *keys) {
    TerminalAnswers answers;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes.compare(i, 2, "\x1bP") == 0) {
            const size_t end = bytes.find("\x1b\\", i + 2);
            // The unfinished tail is left out of *keys too, so half a reply is never taken for
            // typing.
            if (end == std::string::npos) break; // unfinished: not an answer yet
            TakeControlString(bytes.substr(i + 2, end - i - 2), &answers);
            i = end + 2;
            continue;
        }
        if (bytes.compare(i, 3, "\x1b[?") == 0) {
            size_t end = i + 3;
            while (end < bytes.size() &&
                   (isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
                ++end;
            // Anything else starting this way falls through and goes to *keys byte by byte.
            // Parsing goes on after the device attributes, so keys typed behind them are kept.
            if (end < bytes.size() && bytes[end] == 'c') {
                answers.complete = true;
                i = end + 1;
                continue;
            }
        }
        *keys += bytes[i++];
    }
    return answers;
}

bool AnswersShowTrueColour(const TerminalAnswers &answers) {
    // Either answer is enough; the name counts only when both are missing. An empty version
    // matches no name, so a silent terminal gives false.
    if (answers.directBackground || answers.rgbCapability) return true;
    // Terminals that have true colour but do not say so when asked.
    for (const char *name :
         {"tmux ", "kitty(", "foot(", "WezTerm ", "iTerm2 ", "Konsole ", "mintty ", "contour "})
        if (answers.version.rfind(name, 0) == 0) return true;
    return false;
}

TerminalAnswers AskTerminal(int inputFd, int outputFd, int timeoutMs, std::string *keys) {
    std::string received;
    TerminalAnswers answers;
    if (!WriteAllBytes(outputFd, TerminalColourQuestions, sizeof TerminalColourQuestions - 1))
        return answers;
    // One deadline covers the whole exchange, so a steady trickle of keys can't prolong it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{inputFd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        // A signal only cuts the wait short; the next turn polls for the time still left.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        const ssize_t n = read(inputFd, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
        std::string ignored;
        // All bytes are parsed again after each read because a reply may be split: ESC [ ? 6 now
        // and 2 c next. The keys of such a partial parse may hold pieces of a reply, so they are
        // thrown away.
        if (ParseTerminalAnswers(received, &ignored).complete) break;
    }
    std::string rest;
    // This parse also runs after a timeout or failed read, so the answers that did arrive count
    // although complete is false.
    answers = ParseTerminalAnswers(received, &rest);
    *keys += rest;
    return answers;
}
