/*
 * Collects files, texts and devices by image path and writes them as one cpio archive. The Add
 * functions only record entries, and a later one for the same path replaces the earlier. Host
 * files are read when WriteInitramfs runs, so they must still be there then. It builds the whole
 * archive in one string, since padding is worked out from that string's length.
 */
#include "tests/support/initramfs.h"

#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <link.h>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "tests/support/reference_decode.h"
#include "tests/support/test_files.h"

namespace {

void AppendHeader(std::string *out, uint32_t inode, uint32_t mode, uint32_t size,
                  const std::string &name, uint32_t major, uint32_t minor) {
    // 6 magic characters and 13 fields of 8 make 110, plus the terminator snprintf writes, which
    // is not copied to the archive.
    char header[111];
    // magic, inode, mode, uid, gid, links, mtime, size, device major and
    // minor, the special file's major and minor, name size, checksum.
    snprintf(header, sizeof header, "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X",
             inode, mode, 0u, 0u, 1u, 0u, size, 0u, 0u, major, minor,
             static_cast<uint32_t>(name.size() + 1), 0u);
    out->append(header, 110);
    out->append(name);
    out->push_back('\0');
    // Data must start at a multiple of 4. After an aligned start, the name "init" gives 110 + 5 =
    // 115 bytes, so one zero is added.
    while (out->size() % 4)
        out->push_back('\0');
}

void AppendData(std::string *out, const std::string &data) {
    out->append(data);
    while (out->size() % 4)
        out->push_back('\0');
}

} // namespace

void AddHostFile(Initramfs *image, const std::string &path, const std::string &hostPath) {
    struct stat info {};
    // When stat fails the file counts as not executable; a missing file is reported by
    // WriteInitramfs, not here.
    const bool executable = stat(hostPath.c_str(), &info) == 0 && (info.st_mode & S_IXUSR);
    image->entries[path] = {hostPath, {}, S_IFREG | (executable ? 0755u : 0644u)};
}

void AddText(Initramfs *image, const std::string &path, const std::string &text, bool executable) {
    // The empty host path makes WriteInitramfs take the bytes instead.
    image->entries[path] = {"", BytesOf(text), S_IFREG | (executable ? 0755u : 0644u)};
}

void AddCharacterDevice(Initramfs *image, const std::string &path, uint32_t major, uint32_t minor) {
    image->entries[path] = {"", {}, S_IFCHR | 0600u, major, minor};
}

bool AddProgramWithLibraries(Initramfs *image, const std::string &path,
                             const std::string &hostPath) {
    std::string listing;
    if (RunCommand("ldd " + Quoted(hostPath), &listing) != 0) return false;
    AddHostFile(image, path, hostPath);
    // Lines are "name => /path (address)" or "/path (address)" for the loader.
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t slash = line.find('/');
        // Entries without a path, such as the kernel's own vdso, have no file to copy.
        if (slash == std::string::npos) continue;
        // Cuts from the first slash to the next space: "libm.so.6 => /lib/libm.so.6 (0x7f00)"
        // gives "/lib/libm.so.6".
        const std::string library = line.substr(slash, line.find(' ', slash) - slash);
        AddHostFile(image, library, library);
    }
    return true;
}

bool AddOpenedLibrary(Initramfs *image, const std::string &soname) {
    // The loader says where it finds the library; it stays open in this
    // process, which only looks.
    void *library = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
    link_map *map = nullptr;
    // The checks run left to right, so dlinfo is asked only about a library that opened.
    if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return false;
    return AddProgramWithLibraries(image, map->l_name, map->l_name);
}

bool WriteInitramfs(const Initramfs &image, const std::string &archivePath) {
    std::string out;
    std::set<std::string> directories;
    uint32_t inode = 1;
    for (const auto &[path, entry] : image.entries) {
        // Every directory above the entry, once, before it.
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string directory = path.substr(1, slash - 1);
            if (directories.insert(directory).second)
                AppendHeader(&out, inode++, S_IFDIR | 0755u, 0, directory, 0, 0);
        }
        std::string data;
        if (!entry.hostPath.empty()) {
            std::ifstream in(entry.hostPath, std::ios::binary);
            // Returns before the archive is opened, so an unreadable file leaves any existing
            // archive untouched.
            if (!in) return false;
            data.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            data.assign(entry.bytes.begin(), entry.bytes.end());
        }
        // Image paths must start with a slash, which is dropped here. Each entry gets its own
        // inode number, so none looks like a hard link to another.
        AppendHeader(&out, inode++, entry.mode, static_cast<uint32_t>(data.size()), path.substr(1),
                     entry.deviceMajor, entry.deviceMinor);
        AppendData(&out, data);
    }
    // The entry with this name marks the end of a cpio archive.
    AppendHeader(&out, 0, 0, 0, "TRAILER!!!", 0, 0);
    std::ofstream file(archivePath, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}
