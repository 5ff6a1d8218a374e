// An initial RAM file system for a kernel booted by the tests: the cpio
// archive ("newc") the kernel unpacks before it runs /init. Files are taken
// from this machine or given as bytes; directories above them are made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Initramfs {
    // Path in the image -> where its bytes come from ("" for `bytes`).
    struct Entry {
        std::string hostPath;
        std::vector<uint8_t> bytes;
        uint32_t mode; // type and permission bits
        uint32_t deviceMajor = 0, deviceMinor = 0;
    };
    std::map<std::string, Entry> entries;
};

// A file of this machine at path (its content, not a link), executable
// when it is here.
void AddHostFile(Initramfs *image, const std::string &path, const std::string &hostPath);

void AddText(Initramfs *image, const std::string &path, const std::string &text, bool executable);

void AddCharacterDevice(Initramfs *image, const std::string &path, uint32_t major, uint32_t minor);

// A program of this machine with the shared libraries it loads (as `ldd`
// lists them), each at the path it has here. False when ldd fails.
bool AddProgramWithLibraries(Initramfs *image, const std::string &path,
                             const std::string &hostPath);

// A shared library that a program opens itself (dlopen), found by its
// run-time name as this machine's loader finds it, with the libraries it
// loads, each at the path it has here. False when it is not found.
bool AddOpenedLibrary(Initramfs *image, const std::string &soname);

// Writes the archive; false when a host file cannot be read or the archive
// cannot be written.
bool WriteInitramfs(const Initramfs &image, const std::string &archivePath);
