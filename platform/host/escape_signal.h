// SIGINT and SIGTERM as the Escape key: while a graphics mode is shown, an
// interrupt must restore the text mode and exit cleanly, so the signal only
// leaves a mark that the key read and the displays turn into Escape.
#pragma once

// Installs the handler for SIGINT and SIGTERM; once is enough, later calls
// change nothing.
void InstallEscapeSignals();

// True, and one mark fewer, when such a signal arrived and was not taken yet.
bool TakeEscapeSignal();
