#include "tests/support/x_server.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/test_files.h"

extern char **environ;

namespace {

void End(pid_t *pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

// Polls for up to 20 seconds: a loaded machine may be slow, never this slow.
template <typename Condition> bool WaitFor(Condition condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

XServer::~XServer() {
    End(&windowManager);
    End(&server);
}

bool HaveXServerTools() {
    return HaveTool("Xvfb") && HaveTool("xdotool");
}

bool StartXServer(XServer *x, const std::string &screen) {
    // The server picks a free display number itself and writes it to the
    // pipe once it listens: two servers cannot race for one number (the
    // display's socket is not only a file in /tmp).
    int numberPipe[2];
    if (pipe(numberPipe) != 0) return false;
    // -noreset: the server would otherwise reset when its last client (the
    // readiness check) leaves, refusing a viewer that connects then.
    const char *argv[] = {"Xvfb", "-displayfd",   "3",         "-noreset", "-screen",
                          "0",    screen.c_str(), "-nolisten", "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, numberPipe[0]);
    posix_spawn_file_actions_adddup2(&actions, numberPipe[1], 3);
    const int spawned =
        posix_spawnp(&x->server, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(numberPipe[1]);
    if (spawned != 0) {
        x->server = -1;
        close(numberPipe[0]);
        return false;
    }
    std::string number;
    pollfd ready{numberPipe[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 30000) == 1 && read(numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(numberPipe[0]);
    if (number.empty()) {
        End(&x->server);
        return false;
    }
    x->display = ":" + number;
    if (WaitFor([&] {
            return RunOnServer(*x, "timeout 5 xdotool getmouselocation >/dev/null 2>&1") == 0;
        }))
        return true;
    End(&x->server);
    return false;
}

bool StartWindowManager(XServer *x, const std::string &program) {
    if (!HaveTool(program)) return false;
    std::string displayVariable = "DISPLAY=" + x->display;
    const char *argv[] = {program.c_str(), nullptr};
    const char *envp[] = {displayVariable.c_str(), "PATH=/usr/bin:/bin", "HOME=/tmp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&x->windowManager, program.c_str(), &actions, nullptr,
                                     const_cast<char **>(argv), const_cast<char **>(envp));
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        x->windowManager = -1;
        return false;
    }
    // A window manager announces itself on the root window.
    return WaitFor([&] {
        std::string out;
        RunOnServer(*x, "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", &out);
        return out.find("window id") != std::string::npos;
    });
}

int RunOnServer(const XServer &x, const std::string &command, std::string *out) {
    return RunCommand("DISPLAY=" + x.display + " " + command, out);
}
