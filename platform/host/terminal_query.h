// Asking the terminal what it can show, for the colours of symbol pictures:
// a true-colour background is set and read back (DECRQSS), the RGB and Tc
// capabilities are asked for (XTGETTCAP), and the terminal's name
// (XTVERSION). The primary device attributes, which every terminal
// answers, come last and mark the end of the answers.
#pragma once

#include <string>

struct TerminalAnswers {
    bool complete = false;         // the device attributes came: all answers are in
    bool directBackground = false; // the true-colour background read back as set
    bool rgbCapability = false;    // RGB or Tc is a capability it has
    std::string version;           // its name and version, e.g. "tmux 3.3a"
};

// The questions, in one write.
extern const char TerminalColourQuestions[];

// Takes the answers out of what the terminal sent; the other bytes (keys
// typed meanwhile) are appended to *keys in order.
TerminalAnswers ParseTerminalAnswers(const std::string &bytes, std::string *keys);

// Whether those answers show true colour: the background read back, the
// capability, or a terminal known to have it (tmux keeps true colour and
// converts it for each client itself).
bool AnswersShowTrueColour(const TerminalAnswers &answers);

// Writes the questions to outputFd and reads inputFd (raw, unechoed) until
// the device attributes come or timeoutMs passes.
TerminalAnswers AskTerminal(int inputFd, int outputFd, int timeoutMs, std::string *keys);
