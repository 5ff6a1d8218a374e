#pragma once

// Prints the usage screen and waits for one key.
void ShowUsage();
