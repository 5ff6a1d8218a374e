/*
 * Boots a small Linux system under QEMU and lets a test work it from outside. FindPcKernel locates
 * the kernel, AddPcSystem puts busybox, the modules and /init into the image, and BootPc starts
 * QEMU and returns once /init has reported ready; only then are commands, key presses and captures
 * of use. Commands travel to the guest over one socket, while their output and exit status come
 * back through the log of the first serial port, which is searched for numbered marker lines. The
 * monitor socket carries JSON commands, one line each, and EmulatedPc ends the process and closes
 * both sockets.
 */
#include "tests/support/emulated_pc.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/reference_decode.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr char BusyboxPath[] = "/bin/busybox";
constexpr char Qemu[] = "qemu-system-x86_64";
// Booting under software emulation takes seconds; a loaded machine running
// the sanitizer build may take many times that, never this long.
constexpr int BootSeconds = 180;

// The name the kernel knows a module file by: dashes are underscores.
std::string ModuleName(std::string name) {
    // The names in "depends=", the file names and the names asked for by a test may differ in
    // dashes, so all of them pass through here before they are compared.
    for (char &c : name)
        if (c == '-') c = '_';
    return name;
}

// The modules a module file needs loaded first, from its "depends=" field.
std::vector<std::string> Dependencies(const std::string &path) {
    // The module file is searched as plain bytes instead of being parsed as ELF. A field
    // "depends=drm,drm-kms-helper" gives drm and drm_kms_helper; an empty list gives no names.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    static const char field[] = "depends=";
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> names;
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1)) {
        // Module information is a row of strings each ended by a zero byte, so a real field
        // follows a zero. This passes over the same letters inside a longer string.
        if (at == 0 || text[at - 1] != '\0') continue;
        const size_t start = at + sizeof field - 1;
        const std::string list = text.substr(start, text.find('\0', start) - start);
        for (size_t from = 0; from < list.size();) {
            const size_t comma = std::min(list.find(',', from), list.size());
            if (comma > from) names.push_back(ModuleName(list.substr(from, comma - from)));
            // After the last name comma equals the list's size, so this steps past the end and
            // stops the loop.
            from = comma + 1;
        }
        break;
    }
    return names;
}

bool Exists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string InitScript(const std::vector<std::string> &modules) {
    // The names go into the script's for loop in the order given, and insmod resolves no
    // dependencies itself, so the caller must pass each module after those it needs.
    std::string list;
    for (const std::string &m : modules)
        list += " " + m;
    return "#!/bin/busybox sh\n"
           "/bin/busybox mkdir -p /proc /sys /dev /tmp\n"
           "/bin/busybox mount -t proc proc /proc\n"
           "/bin/busybox mount -t sysfs sysfs /sys\n"
           "/bin/busybox mount -t devtmpfs devtmpfs /dev\n"
           "/bin/busybox mount -t debugfs debugfs /sys/kernel/debug\n"
           "/bin/busybox --install -s /bin\n"
           "export PATH=/bin\n"
           "for m in" +
           list +
           "; do insmod /lib/modules/$m.ko || echo \"TESSALY-PC cannot load $m\" >/dev/ttyS0; "
           "done\n"
           // Commands come on the second serial port, open from here on so
           // that nothing sent is lost.
           "exec 3</dev/ttyS1\n"
           "stty -F /dev/ttyS1 raw -echo\n"
           "echo 'TESSALY-PC READY' >/dev/ttyS0\n"
           // Each line in a shell of its own: a mistake in one ends only that.
           "while read -r line <&3; do sh -c \"$line\"; done\n"
           "poweroff -f\n";
}

bool WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        // A socket may take only part of the text, so writing goes on from the first byte not yet
        // sent. An interrupted call is simply repeated.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int ConnectWithin(const std::string &path, int seconds) {
    // QEMU creates its sockets some time after it is started, so early attempts are expected to
    // fail. Each attempt uses a new socket and closes it on failure; the caller owns the
    // descriptor that is returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// One line of the monitor's answers, within the time left.
bool ReadLine(int fd, std::string *line, int seconds) {
    line->clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        // The time left is worked out anew for each byte, so the limit holds for the whole line
        // and slow single bytes cannot stretch it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char c;
        // Reading one byte at a time leaves whatever follows the line feed in the socket for the
        // next call, so no buffer has to be kept between calls.
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

// Sends a monitor command and waits for its answer (events before it are
// passed over); true when it succeeded.
bool Monitor(EmulatedPc *pc, const std::string &command, std::string *answer = nullptr) {
    // The 60 seconds apply to each line read, not to the command as a whole. Exactly one line that
    // is not an event is consumed per command, which keeps answers paired with their commands. An
    // error answer has no "return" key and gives false, with its text still in *answer.
    if (!WriteAll(pc->monitor, command + "\n")) return false;
    std::string line;
    while (ReadLine(pc->monitor, &line, 60)) {
        if (line.find("\"event\"") != std::string::npos) continue;
        if (answer) *answer = line;
        return line.find("\"return\"") != std::string::npos;
    }
    return false;
}

bool Running(const EmulatedPc &pc) {
    // With WNOHANG, waitpid gives 0 only while the child still runs. The call that finds it ended
    // also reaps it, and later calls fail with -1, so the answer stays false.
    return pc.qemu > 0 && waitpid(pc.qemu, nullptr, WNOHANG) == 0;
}

// Waits until the serial console shows a line starting with prefix; the
// rest of that line in *rest.
bool WaitForSerialLine(EmulatedPc *pc, const std::string &prefix, int seconds, std::string *rest) {
    // The whole log is read again on every round, so a line printed before the call is found as
    // well. For that reason each prefix waited for must be unique within one boot. The wait also
    // ends early when QEMU is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline && Running(*pc)) {
        const std::string serial = PcSerial(*pc);
        for (size_t at = serial.find(prefix); at != std::string::npos;
             at = serial.find(prefix, at + 1)) {
            // The prefix counts only at the start of a line. For the prefix "TESSALY-PC DONE 3 "
            // the line "TESSALY-PC DONE 3 0" leaves "0" in *rest.
            if (at != 0 && serial[at - 1] != '\n') continue;
            const size_t end = serial.find('\n', at);
            if (end == std::string::npos) break; // the line is not whole yet
            *rest = serial.substr(at + prefix.size(), end - at - prefix.size());
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

bool FindPcKernel(PcKernel *kernel, std::string *why) {
    const char *setting = getenv("TESSALY_PC_KERNEL");
    // A variable that is set but empty counts as not set, and the build directory is used.
    const std::string directory =
        setting && *setting ? setting : std::string(TESSALY_BUILD_DIR) + "/pc-kernel";
    if (!HaveTool(Qemu)) {
        *why = "QEMU (qemu-system-x86) is not installed";
        return false;
    }
    if (!Exists(BusyboxPath)) {
        *why = "busybox-static is not installed";
        return false;
    }
    kernel->vmlinuz = directory + "/vmlinuz";
    kernel->modules = directory + "/modules";
    if (!Exists(kernel->vmlinuz) || !Exists(kernel->modules)) {
        *why = "no kernel in " + directory + " (scripts/fetch-pc-kernel.sh " + directory +
               " fetches it)";
        return false;
    }
    return true;
}

bool AddPcSystem(Initramfs *image, const PcKernel &kernel, const std::vector<std::string> &modules,
                 std::string *why) {
    // Maps each module's kernel name to its file, wherever it lies in the tree, so that
    // dependencies can be looked up by name alone.
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(kernel.modules))
        if (entry.path().extension() == ".ko")
            files[ModuleName(entry.path().stem().string())] = entry.path().string();
    // Every module after those it depends on.
    std::vector<std::string> order;
    std::set<std::string> placed;
    // Walks the dependencies depth first and appends a module only after everything it needs: if a
    // needs b and b needs c, the order becomes c, b, a. It is a std::function because the lambda
    // has to call itself by name.
    std::function<bool(const std::string &)> place = [&](const std::string &name) {
        if (placed.count(name)) return true;
        const auto file = files.find(name);
        if (file == files.end()) {
            *why = "the kernel has no module " + name;
            return false;
        }
        // Marking the name before visiting its dependencies makes a circular dependency end
        // instead of recursing for ever.
        placed.insert(name);
        for (const std::string &dependency : Dependencies(file->second))
            if (!place(dependency)) return false;
        order.push_back(name);
        AddHostFile(image, "/lib/modules/" + name + ".ko", file->second);
        return true;
    };
    for (const std::string &m : modules)
        if (!place(ModuleName(m))) return false;
    AddHostFile(image, BusyboxPath, BusyboxPath);
    AddText(image, "/init", InitScript(order), true);
    // The kernel opens /dev/console for the standard streams of /init before the script has
    // mounted devtmpfs, so the node must already be in the image. Character device 5, 1 is the
    // console.
    AddCharacterDevice(image, "/dev/console", 5, 1);
    return true;
}

EmulatedPc::~EmulatedPc() {
    if (monitor >= 0) close(monitor);
    if (commands >= 0) close(commands);
    if (qemu > 0) {
        // The guest is not shut down in an orderly way, as nothing in it needs keeping. Waiting
        // after the kill reaps the process, so no zombie is left behind.
        kill(qemu, SIGKILL);
        waitpid(qemu, nullptr, 0);
    }
}

bool BootPc(EmulatedPc *pc, const PcKernel &kernel, const std::string &image,
            const std::vector<std::string> &adapter, const std::string &commandLine,
            std::string *why) {
    pc->directory = TempPath("pc");
    fs::create_directories(pc->directory);
    const std::string serial = pc->directory + "/serial.log";
    const std::string commands = pc->directory + "/commands.sock";
    const std::string monitor = pc->directory + "/monitor.sock";
    std::vector<std::string> arguments = {
        Qemu,   "-nodefaults", "-no-user-config", "-machine", "pc",        "-m", "768",
        "-smp", "1",           "-display",        "none",     "-no-reboot"};
    arguments.insert(arguments.end(), adapter.begin(), adapter.end());
    const std::vector<std::string> rest = {
        "-kernel", kernel.vmlinuz, "-initrd", image, "-append",
        // The kernel's messages on the serial console only, and no blinking
        // cursor: the text console's captures are the same every time. A
        // panic ends QEMU (-no-reboot), and with it the test's waits.
        "console=ttyS0 quiet loglevel=3 vt.global_cursor_default=0 panic=-1 " + commandLine,
        "-serial", "file:" + serial, "-chardev",
        "socket,id=commands,path=" + commands + ",server=on,wait=off", "-device",
        "isa-serial,chardev=commands", "-qmp", "unix:" + monitor + ",server=on,wait=off"};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    // argv points into the strings of arguments, so that vector must be complete before this and
    // stay unchanged until QEMU has been spawned.
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = pc->directory + "/qemu.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output and standard error share one log, which is quoted in *why when QEMU does not
    // start.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pc->qemu, Qemu, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno. Putting -1 back keeps the
    // destructor from signalling a process that was never started.
    if (spawned != 0) {
        pc->qemu = -1;
        *why = std::string("cannot start QEMU: ") + strerror(spawned);
        return false;
    }
    // With wait=off QEMU starts the guest without waiting for a client, so it is already booting
    // while these connections are made.
    pc->monitor = ConnectWithin(monitor, 30);
    pc->commands = ConnectWithin(commands, 30);
    std::string greeting;
    // The monitor speaks first with a greeting line, and accepts other commands only after
    // qmp_capabilities. The greeting must be read here, or it would be taken for the answer to
    // that command.
    if (pc->monitor < 0 || pc->commands < 0 || !ReadLine(pc->monitor, &greeting, 30) ||
        !Monitor(pc, R"({"execute":"qmp_capabilities"})")) {
        const std::vector<uint8_t> said = ReadFileBytes(log);
        *why = "QEMU did not start: " + std::string(said.begin(), said.end());
        return false;
    }
    std::string ready;
    // /init opens the second serial port before it prints this line, so commands sent from now on
    // are not lost.
    if (!WaitForSerialLine(pc, "TESSALY-PC READY", BootSeconds, &ready)) {
        *why = "the PC did not come up; its console said:\n" + PcSerial(*pc);
        return false;
    }
    return true;
}

std::string PcSerial(const EmulatedPc &pc) {
    const std::vector<uint8_t> bytes = ReadFileBytes(pc.directory + "/serial.log");
    std::string text;
    for (uint8_t b : bytes) // the serial line ends lines with CR LF
        if (b != '\r') text += static_cast<char>(b);
    return text;
}

int PcRun(EmulatedPc *pc, const std::string &command, int seconds) {
    // The number makes the marker unique, and the space after it keeps command 1 from matching the
    // line of command 10. After a timeout the command may still be running in the guest, and later
    // lines are not read until it ends.
    const int n = ++pc->commandCount;
    const std::string marker = "TESSALY-PC DONE " + std::to_string(n) + " ";
    if (!WriteAll(pc->commands, "{ " + command + "; } </dev/null >/dev/ttyS0 2>&1; echo \"" +
                                    marker + "$?\" >/dev/ttyS0\n"))
        return -1;
    std::string status;
    if (!WaitForSerialLine(pc, marker, seconds, &status)) return -1;
    return atoi(status.c_str());
}

int PcStart(EmulatedPc *pc, const std::string &command) {
    // The trailing & lets the guest's shell go on to the next line while the job runs. The
    // subshell prints the exit line itself, under a number drawn from the same counter as PcRun.
    const int n = ++pc->commandCount;
    WriteAll(pc->commands, "( " + command + "; echo \"TESSALY-PC EXIT " + std::to_string(n) +
                               " $?\" >/dev/ttyS0 ) </dev/null >/dev/ttyS0 2>&1 &\n");
    return n;
}

int PcWaitExit(EmulatedPc *pc, int job, int seconds) {
    std::string status;
    // A job that ended before this call is found too, since its line stays in the log.
    if (!WaitForSerialLine(pc, "TESSALY-PC EXIT " + std::to_string(job) + " ", seconds, &status))
        return -1;
    return atoi(status.c_str());
}

bool PcScreen(EmulatedPc *pc, RgbImage *screen) {
    const std::string path = pc->directory + "/screen.ppm";
    // Removing the previous capture first means that an old picture can never be taken for the new
    // one.
    unlink(path.c_str());
    if (!Monitor(pc, R"({"execute":"screendump","arguments":{"filename":")" + path + "\"}}"))
        return false;
    return ParseNetpbm(ReadFileBytes(path), screen);
}

bool PcKeys(EmulatedPc *pc, const std::vector<std::string> &keys) {
    for (const std::string &key : keys) {
        std::string list;
        // "ctrl-alt-f2" gives three entries, ctrl, alt and f2, sent in a single send-key command
        // so that they are held together. As the dash is the separator, the minus key has to be
        // written "minus".
        for (size_t from = 0; from <= key.size();) {
            const size_t dash = std::min(key.find('-', from), key.size());
            if (!list.empty()) list += ",";
            list += R"({"type":"qcode","data":")" + key.substr(from, dash - from) + "\"}";
            from = dash + 1;
        }
        if (!Monitor(pc, R"({"execute":"send-key","arguments":{"keys":[)" + list + "]}}"))
            return false;
    }
    return true;
}
