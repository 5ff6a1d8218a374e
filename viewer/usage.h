#pragma once

// Prints the usage screen; with waitForKey, asks for a key and waits for one.
void ShowUsage(bool waitForKey);
