#include "platform/host/display_sdl.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "platform/host/clock.h"
#include "platform/host/console_access.h"
#include "platform/host/key_codes.h"
#include "platform/host/key_queue.h"
#include "platform/host/monitor_fit.h"
#include "platform/host/sdl_full_screen.h"
#include "platform/host/sdl_library.h"

namespace {

// The window is the process's one monitor: it lives from the first graphics
// mode to the text mode, across calls of the video services and the key
// read, none of which carries a context. Destroy() and the text mode free
// what it holds.
struct SdlWindow {
    bool probed = false, available = false; // SdlAvailable's answer, once
    std::string probeError;                 // why not, in SDL's words
    const SdlLibrary *lib = nullptr;        // SDL itself, loaded by the probe
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    SdlFullScreen fullScreen;
    std::string title = "tessaly";
    SDL_AudioDeviceID audio = 0;
    bool audioTried = false;
};

// The one window (the monitor of the one card), reached by the display
// dispatcher that takes no context.
SdlWindow Sdl;

// Standard error sent to /dev/null while this lives: some of SDL's video
// and audio drivers (and the libraries under them) print there themselves,
// and none of that belongs on the user's terminal.
struct QuietStandardError {
    int saved = -1;
    QuietStandardError() {
        fflush(stderr);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0) dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStandardError() {
        if (saved < 0) return;
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;
};

// The C library's character set is UTF-8 while this lives, where the text
// needs it: SDL hands a window's title to X11 through it,
// and the program's own locale (the C one) would turn every character
// beyond ASCII into others. ASCII text keeps the plainest encoding.
struct Utf8Characters {
    std::string saved;
    explicit Utf8Characters(std::string_view text) {
        if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) return;
        const char *now = setlocale(LC_CTYPE, nullptr);
        saved = now ? now : "C";
        setlocale(LC_CTYPE, "C.UTF-8");
    }
    ~Utf8Characters() {
        if (!saved.empty()) setlocale(LC_CTYPE, saved.c_str());
    }
    Utf8Characters(const Utf8Characters &) = delete;
    Utf8Characters &operator=(const Utf8Characters &) = delete;
};

// SDL's log goes nowhere: the program speaks for itself.
void DropSdlLog(void *, int, SDL_LogPriority, const char *) {}

void Destroy() {
    if (Sdl.texture) Sdl.lib->SDL_DestroyTexture(Sdl.texture);
    if (Sdl.renderer) Sdl.lib->SDL_DestroyRenderer(Sdl.renderer);
    if (Sdl.window) Sdl.lib->SDL_DestroyWindow(Sdl.window);
    Sdl.texture = nullptr;
    Sdl.renderer = nullptr;
    Sdl.window = nullptr;
    Sdl.textureWidth = Sdl.textureHeight = 0;
    Sdl.fullScreen = SdlFullScreen{};
}

// The desktop's usable area (the screen less its panels), else the whole
// desktop; 0 x 0 where SDL knows neither.
DesktopArea UsableArea() {
    SDL_Rect usable{0, 0, 0, 0};
    if (Sdl.lib->SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        SDL_DisplayMode desktop;
        if (Sdl.lib->SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            usable.w = desktop.w;
            usable.h = desktop.h;
        }
    }
    return {usable.x, usable.y, usable.w, usable.h};
}

// The frame around the shown window, as SDL reports it; false where SDL
// does not know it (no window manager, or one that does not say).
bool FrameOfWindow(WindowFrame *frame) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (Sdl.lib->SDL_GetWindowBordersSize(Sdl.window, &top, &left, &bottom, &right) != 0)
        return false;
    // Sides beyond any screen's size are no frame a window manager draws.
    constexpr int Largest = 4096;
    *frame = {std::clamp(left, 0, Largest), std::clamp(right, 0, Largest),
              std::clamp(top, 0, Largest), std::clamp(bottom, 0, Largest)};
    return true;
}

// The frame around the window just shown, into *frame: a window manager
// draws it a moment after the window is mapped. Where none is reported in
// time (no window manager, or decorations SDL does not see) *frame keeps
// the guess it holds, room for a title bar that may be there. False where
// SDL cannot tell a window's frame at all.
bool AwaitFrame(WindowFrame *frame) {
    // A window manager answers within a few milliseconds; a busy machine is
    // given more. A desktop without one costs this once, at the start.
    constexpr uint32_t WaitMs = 500;
    const uint32_t start = MillisecondCounter();
    WindowFrame reported{};
    while (FrameOfWindow(&reported)) {
        if (reported.left || reported.right || reported.top || reported.bottom) {
            *frame = reported;
            return true;
        }
        if (MillisecondCounter() - start >= WaitMs) return true;
        SleepMilliseconds(10);
        Sdl.lib->SDL_PumpEvents(); // takes in the window manager's answer
    }
    return false;
}

bool StartsInFullScreen() {
    const char *setting = getenv("TESSALY_FULLSCREEN");
    return setting && *setting && strcmp(setting, "0") != 0;
}

bool Create() {
    // Sized first for a frame with a title bar; the frame is known only once
    // the window is shown, and the window is fitted to it then.
    const DesktopArea usable = UsableArea();
    WindowFrame frame = GuessedFrame;
    int width, height;
    MonitorWindowSize(usable, frame, &width, &height);
    // Hidden until the renderer is made: a renderer that needs another kind
    // of window replaces the first one, which would otherwise flash up empty.
    Utf8Characters utf8(Sdl.title);
    Sdl.window = Sdl.lib->SDL_CreateWindow(
        Sdl.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!Sdl.window) return false;
    Sdl.renderer = Sdl.lib->SDL_CreateRenderer(Sdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!Sdl.renderer)
        Sdl.renderer = Sdl.lib->SDL_CreateRenderer(Sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (!Sdl.renderer) return false;
    // A monitor that shows nothing yet is black.
    Sdl.lib->SDL_SetRenderDrawColor(Sdl.renderer, 0, 0, 0, 255);
    Sdl.lib->SDL_RenderClear(Sdl.renderer);
    Sdl.lib->SDL_RenderPresent(Sdl.renderer);
    const bool fullScreen = StartsInFullScreen();
    if (fullScreen) EnterFullScreen(Sdl.window, &Sdl.fullScreen);
    Sdl.lib->SDL_ShowWindow(Sdl.window);
    if (!fullScreen && usable.width > 0 && AwaitFrame(&frame)) {
        // The window and its frame centred in the usable area; SDL places a
        // window by its own top-left corner.
        MonitorWindowSize(usable, frame, &width, &height);
        int x, y;
        MonitorWindowPlace(usable, frame, width, height, &x, &y);
        Sdl.lib->SDL_SetWindowSize(Sdl.window, width, height);
        Sdl.lib->SDL_SetWindowPosition(Sdl.window, x + frame.left, y + frame.top);
    }
    Sdl.lib->SDL_StartTextInput();
    return true;
}

void ToggleFullScreen() {
    if (!Sdl.window) return;
    if (Sdl.fullScreen.on)
        LeaveFullScreen(Sdl.window, &Sdl.fullScreen);
    else
        EnterFullScreen(Sdl.window, &Sdl.fullScreen);
}

void QueueKey(uint8_t first, uint8_t second, int count) {
    uint8_t bytes[2] = {first, second};
    QueueKeyBytes(bytes, count);
}

void HandleKeyDown(const SDL_KeyboardEvent &key) {
    SDL_Keycode sym = key.keysym.sym;
    Uint16 mod = key.keysym.mod;
    if (sym == SDLK_F11 || ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
        if (!key.repeat) ToggleFullScreen();
        return;
    }
    bool numLock = mod & KMOD_NUM;
    switch (sym) {
    case SDLK_ESCAPE: QueueKey(KeyEscape, 0, 1); return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: QueueKey(KeyEnter, 0, 1); return;
    case SDLK_BACKSPACE: QueueKey(KeyBackspace, 0, 1); return;
    case SDLK_TAB: QueueKey(KeyTab, 0, 1); return;
    case SDLK_UP: QueueKey(KeyPrefixCursor, ScanUp, 2); return;
    case SDLK_DOWN: QueueKey(KeyPrefixCursor, ScanDown, 2); return;
    case SDLK_LEFT: QueueKey(KeyPrefixCursor, ScanLeft, 2); return;
    case SDLK_RIGHT: QueueKey(KeyPrefixCursor, ScanRight, 2); return;
    case SDLK_HOME: QueueKey(KeyPrefixCursor, ScanHome, 2); return;
    case SDLK_END: QueueKey(KeyPrefixCursor, ScanEnd, 2); return;
    case SDLK_PAGEUP: QueueKey(KeyPrefixCursor, ScanPgUp, 2); return;
    case SDLK_PAGEDOWN: QueueKey(KeyPrefixCursor, ScanPgDn, 2); return;
    case SDLK_INSERT: QueueKey(KeyPrefixCursor, ScanIns, 2); return;
    case SDLK_DELETE: QueueKey(KeyPrefixCursor, ScanDel, 2); return;
    default: break;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F10) {
        QueueKey(KeyPrefixExtended, static_cast<uint8_t>(ScanF1 + (sym - SDLK_F1)), 2);
        return;
    }
    if (numLock) return; // the keypad then types digits through text input
    switch (sym) {       // keypad without NumLock: 0 and the scan code
    case SDLK_KP_7: QueueKey(KeyPrefixExtended, ScanHome, 2); return;
    case SDLK_KP_8: QueueKey(KeyPrefixExtended, ScanUp, 2); return;
    case SDLK_KP_9: QueueKey(KeyPrefixExtended, ScanPgUp, 2); return;
    case SDLK_KP_4: QueueKey(KeyPrefixExtended, ScanLeft, 2); return;
    case SDLK_KP_6: QueueKey(KeyPrefixExtended, ScanRight, 2); return;
    case SDLK_KP_1: QueueKey(KeyPrefixExtended, ScanEnd, 2); return;
    case SDLK_KP_2: QueueKey(KeyPrefixExtended, ScanDown, 2); return;
    case SDLK_KP_3: QueueKey(KeyPrefixExtended, ScanPgDn, 2); return;
    case SDLK_KP_0: QueueKey(KeyPrefixExtended, ScanIns, 2); return;
    case SDLK_KP_PERIOD: QueueKey(KeyPrefixExtended, ScanDel, 2); return;
    default: return;
    }
}

void Handle(const SDL_Event &e) {
    switch (e.type) {
    case SDL_QUIT: QueueKey(KeyEscape, 0, 1); break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) QueueKey(KeyEscape, 0, 1);
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            SdlPresent(true);
        break;
    case SDL_KEYDOWN: HandleKeyDown(e.key); break;
    case SDL_TEXTINPUT:
        // Characters as the layout gives them; only plain ASCII has a PC code.
        for (const char *p = e.text.text; *p; ++p) {
            uint8_t c = static_cast<uint8_t>(*p);
            if (c >= 0x20 && c < 0x7F) QueueKey(c, 0, 1);
        }
        break;
    default: break;
    }
}

// Loads SDL, whose log then goes nowhere and which leaves SIGINT and SIGTERM
// to the program; false, with the reason kept, when it cannot be loaded.
bool LoadSdlQuietly() {
    if (Sdl.lib) return true;
    Sdl.lib = LoadSdl(&Sdl.probeError);
    if (!Sdl.lib) return false;
    Sdl.lib->SDL_LogSetOutputFunction(DropSdlLog, nullptr);
    Sdl.lib->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
    return true;
}

// On the Linux console SDL draws through /dev/dri and reads /dev/input: a
// user who may not open them gets one line saying why, not a screen that no
// key can leave.
void EndWithoutConsoleAccess() {
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (driver && strcmp(driver, "kmsdrm") != 0) return;
    std::string message = ConsoleAccessMessage(ProbeConsoleAccess());
    if (message.empty()) return;
    printf("%s\n", message.c_str());
    fflush(stdout);
    exit(255);
}

} // namespace

bool SdlAvailable() {
    if (!Sdl.probed) {
        Sdl.probed = true;
        EndWithoutConsoleAccess();
        if (!LoadSdlQuietly()) return false;
        {
            QuietStandardError quiet;
            Sdl.available = Sdl.lib->SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        if (!Sdl.available) Sdl.probeError = Sdl.lib->SDL_GetError();
        // Without a reachable display SDL falls back to drawing nowhere: a
        // window no one sees and no key can reach. Only when asked for.
        const char *driver = Sdl.available ? Sdl.lib->SDL_GetCurrentVideoDriver() : nullptr;
        const char *asked = getenv("SDL_VIDEODRIVER");
        if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
            !(asked && strcmp(asked, driver) == 0)) {
            Sdl.lib->SDL_QuitSubSystem(SDL_INIT_VIDEO);
            Sdl.available = false;
            Sdl.probeError = "SDL reaches no X11, Wayland or console display";
        }
        if (!Sdl.available && Sdl.probeError.empty()) Sdl.probeError = "no video driver works";
    }
    return Sdl.available;
}

std::string SdlProbeError() {
    return Sdl.probeError;
}

void SdlSetTitle(const char *title) {
    Sdl.title = title;
    if (!Sdl.window) return;
    Utf8Characters utf8(Sdl.title);
    Sdl.lib->SDL_SetWindowTitle(Sdl.window, Sdl.title.c_str());
}

void SdlModeChanged() {
    const AdapterMode &m = Adapter.mode;
    if (!m.graphics) {
        // The text mode: the window goes and SDL lets go of the display.
        Destroy();
        SdlRelease();
        return;
    }
    bool videoReady = Sdl.lib->SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!videoReady) {
        QuietStandardError quiet;
        videoReady = Sdl.lib->SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    if (!videoReady || (!Sdl.window && !Create())) {
        // Without a window no key can ever arrive: the program ends here
        // rather than wait for one.
        fprintf(stderr, "tessaly: cannot open a window: %s\n", Sdl.lib->SDL_GetError());
        Destroy();
        Sdl.lib->SDL_Quit();
        exit(255);
    }
    // The window keeps its size, as a monitor does: only the picture it
    // shows changes size. Nothing is shown until the new mode is drawn.
    if (Sdl.textureWidth != m.width || Sdl.textureHeight != m.height) {
        if (Sdl.texture) Sdl.lib->SDL_DestroyTexture(Sdl.texture);
        Sdl.texture = Sdl.lib->SDL_CreateTexture(Sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_STREAMING, m.width, m.height);
        Sdl.textureWidth = m.width;
        Sdl.textureHeight = m.height;
    }
}

void SdlPresent(bool force) {
    if (!Sdl.renderer || !Sdl.texture || !Adapter.mode.graphics) return;
    int first = 0, rows = 0;
    AdapterTakeChangedRows(&first, &rows);
    if (force) {
        first = 0;
        rows = Sdl.textureHeight;
    }
    if (rows > 0) {
        SDL_Rect area{0, first, Sdl.textureWidth, rows};
        void *pixels = nullptr;
        int pitch = 0;
        if (Sdl.lib->SDL_LockTexture(Sdl.texture, &area, &pixels, &pitch) == 0) {
            AdapterScanOut(static_cast<uint32_t *>(pixels), pitch / 4, first, rows);
            Sdl.lib->SDL_UnlockTexture(Sdl.texture);
        }
    } else if (!force) {
        return;
    }
    // Placed by what the renderer really draws on now: the window's size
    // in pixels, full screen or not, resized by hand or not.
    int outputWidth = 0, outputHeight = 0;
    Sdl.lib->SDL_GetRendererOutputSize(Sdl.renderer, &outputWidth, &outputHeight);
    const MonitorPlace place =
        FitOnMonitor(Sdl.textureWidth, Sdl.textureHeight, outputWidth, outputHeight);
    const SDL_Rect target{place.x, place.y, place.width, place.height};
    Sdl.lib->SDL_SetTextureScaleMode(Sdl.texture,
                                     place.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    Sdl.lib->SDL_SetRenderDrawColor(Sdl.renderer, 0, 0, 0, 255);
    Sdl.lib->SDL_RenderClear(Sdl.renderer);
    Sdl.lib->SDL_RenderCopy(Sdl.renderer, Sdl.texture, nullptr, &target);
    Sdl.lib->SDL_RenderPresent(Sdl.renderer);
}

void SdlPump(int waitMs) {
    SDL_Event e;
    if (waitMs < 0) {
        // Waits in slices so that signals and a closed window are noticed.
        while (!Sdl.lib->SDL_WaitEventTimeout(&e, 100)) {
        }
        Handle(e);
    } else if (waitMs > 0) {
        if (Sdl.lib->SDL_WaitEventTimeout(&e, waitMs)) Handle(e);
    }
    while (Sdl.lib->SDL_PollEvent(&e))
        Handle(e);
}

bool SdlShowMessage(const char *title, const char *text) {
    if (!LoadSdlQuietly()) return false;
    // SDL draws the box itself (in the user's locale), through X11 where no
    // video driver of its own is initialised.
    return Sdl.lib->SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, Sdl.window) == 0;
}

bool SdlBeep(uint32_t frequency, uint32_t milliseconds) {
    if (!Sdl.audioTried) {
        Sdl.audioTried = true;
        if (!LoadSdlQuietly()) return false;
        QuietStandardError quiet; // sound libraries report missing devices there
        if (Sdl.lib->SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{}, have{};
            want.freq = 22050;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = 1024;
            Sdl.audio = Sdl.lib->SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (Sdl.audio && have.freq != 22050) {
                Sdl.lib->SDL_CloseAudioDevice(Sdl.audio);
                Sdl.audio = 0;
            }
            if (Sdl.audio) Sdl.lib->SDL_PauseAudioDevice(Sdl.audio, 0);
        }
    }
    if (!Sdl.audio || frequency == 0) return false;
    // A square wave of that pitch and length.
    std::vector<int16_t> samples(size_t{22050} * milliseconds / 1000);
    double period = 22050.0 / frequency;
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::fmod(double(i), period) < period / 2 ? 6000 : -6000;
    Sdl.lib->SDL_QueueAudio(Sdl.audio, samples.data(), static_cast<Uint32>(samples.size() * 2));
    return true;
}

void SdlRelease() {
    if (!Sdl.lib) return;
    if (Sdl.audio) Sdl.lib->SDL_CloseAudioDevice(Sdl.audio);
    Sdl.audio = 0;
    Sdl.audioTried = false;
    Sdl.lib->SDL_Quit();
}
