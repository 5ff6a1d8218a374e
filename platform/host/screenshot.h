// A snapshot of what the monitor shows, for scripted runs and tests.
#pragma once

// Writes the scan-out of the whole screen to path as a binary PPM; false in
// the text mode or when the file cannot be written.
bool WriteScreenShot(const char *path);
