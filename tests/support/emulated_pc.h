// A PC emulated by QEMU, for the tests of what only a real kernel shows:
// Debian's kernel booted on an initial RAM file system made by the test,
// whose /init (busybox) loads the given modules, says "TESSALY-PC READY"
// on the first serial port and then runs each line that arrives on the
// second one as a shell command. The test reads the first serial port (the
// kernel's console) and drives the machine's monitor (QMP): screen
// captures and key presses, as a person at its screen and keyboard.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/initramfs.h"
#include "tests/support/test_files.h"

// The kernel of the emulated PCs: DIR/vmlinuz and its modules under
// DIR/modules, unpacked from Debian's package by scripts/fetch-pc-kernel.sh.
struct PcKernel {
    std::string vmlinuz;
    std::string modules;
};

// Where the kernel is: TESSALY_PC_KERNEL, else the build directory's
// pc-kernel; false with the reason when it or QEMU or busybox is missing.
bool FindPcKernel(PcKernel *kernel, std::string *why);

// Adds busybox as /bin/busybox, the /init described above, and the named
// kernel modules with those they depend on, loaded in order.
bool AddPcSystem(Initramfs *image, const PcKernel &kernel, const std::vector<std::string> &modules,
                 std::string *why);

// Owns the QEMU process and its sockets: all end with it.
struct EmulatedPc {
    pid_t qemu = -1;
    int monitor = -1;  // QMP
    int commands = -1; // the second serial port
    std::string directory;
    int commandCount = 0;
    ~EmulatedPc();
};

// Boots the kernel on the image with these display adapter options (e.g.
// {"-vga", "std"}) and the extra kernel command line, and waits until
// /init is ready. False with the reason in *why.
bool BootPc(EmulatedPc *pc, const PcKernel &kernel, const std::string &image,
            const std::vector<std::string> &adapter, const std::string &commandLine,
            std::string *why);

// What the kernel's console (the first serial port) has shown so far, lines
// ended by LF.
std::string PcSerial(const EmulatedPc &pc);

// Runs a shell command (one line, not ending in '&' or ';') in the PC and
// waits for it; its exit status, or -1 when it does not end within
// `seconds`.
int PcRun(EmulatedPc *pc, const std::string &command, int seconds = 60);

// Starts a shell command in the background; PcWaitExit then waits for its
// exit status (-1 when it does not end within `seconds`).
int PcStart(EmulatedPc *pc, const std::string &command);
int PcWaitExit(EmulatedPc *pc, int job, int seconds = 60);

// The screen as the monitor shows it.
bool PcScreen(EmulatedPc *pc, RgbImage *screen);

// Presses keys (QEMU's key names, e.g. "esc", "right", "minus"); keys
// joined by '-' are held together ("ctrl-alt-f2"). One press each.
bool PcKeys(EmulatedPc *pc, const std::vector<std::string> &keys);
