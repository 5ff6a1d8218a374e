#include "platform/host/display_x11.h"

#ifndef TESSALY_HAVE_X11

bool X11Available() {
    return false;
}
std::string X11ProbeError() {
    return "this build has no X11 window";
}
void X11ModeChanged() {}
void X11Present(bool) {}
void X11Pump(int) {}
void X11SetTitle(const char *) {}

#else

#include <X11/Xatom.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "platform/host/clock.h"
#include "platform/host/display_sdl.h"
#include "platform/host/key_codes.h"
#include "platform/host/key_queue.h"
#include "platform/host/monitor_fit.h"
#include "platform/host/monitor_scale.h"
#include "platform/host/x11_bands.h"
#include "platform/host/x11_keys.h"
#include "platform/host/x11_library.h"
#include "platform/host/x11_window_manager.h"

namespace {

// The window is the process's one monitor: it lives from the first graphics
// mode to the text mode, across calls of the video services and the key
// read, none of which carries a context. Close() and the text mode free
// what it holds.
struct X11Window {
    bool probed = false, available = false; // X11Available's answer, once
    std::string probeError;
    const X11Library *x = nullptr;
    Display *display = nullptr;
    Visual *visual = nullptr;
    Colormap colormap = 0;
    Window window = 0;
    GC gc = nullptr;
    Atom protocols = 0, deleteWindow = 0, utf8 = 0, name = 0, state = 0, fullScreenState = 0;
    std::string title = "tessaly";

    int width = 0, height = 0; // the window's size now
    bool exposed = false;      // shown on the screen: drawing is seen
    bool redrawAll = false;    // asked by the server (exposed, resized)
    bool fullScreen = false;
    bool fullScreenByHand = false; // moved over the screen, without a window manager
    int windowedX = 0, windowedY = 0, windowedWidth = 0, windowedHeight = 0;
    unsigned heldKey = 0; // the key held down: its repeats toggle nothing

    // The mode last drawn, and whether the window shows nothing but black
    // (its background): then black rows need not be sent.
    int modeWidth = 0, modeHeight = 0;
    bool blackShown = true;
    X11Bands bands;
    std::vector<uint32_t> scanned; // rows scanned out, before they are scaled
};

// The one window (the monitor of the one card), reached by the display
// dispatcher that takes no context.
X11Window X;

// A request the server refuses is not the end of the program, as Xlib's
// own handler would make it: what can fail is checked where it is asked.
int IgnoreXError(Display *, XErrorEvent *) {
    return 0;
}

// The server went away: no key can ever arrive. Xlib ends the program when
// this returns; it says why in one line first.
int ConnectionLost(Display *) {
    fprintf(stderr, "tessaly: the connection to the X display was lost\n");
    fflush(stderr);
    _exit(255);
}

int ScreenWidth() {
    return DisplayWidth(X.display, DefaultScreen(X.display));
}

int ScreenHeight() {
    return DisplayHeight(X.display, DefaultScreen(X.display));
}

// 32-bit values of a window property, at most `count`; empty when it has
// none of that type.
std::vector<long> PropertyValues(Window w, const char *name, Atom type, long count) {
    std::vector<long> values;
    const Atom property = X.x->XInternAtom(X.display, name, True);
    if (property == None) return values;
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (X.x->XGetWindowProperty(X.display, w, property, 0, count, False, type, &actualType, &format,
                                &items, &after, &data) == Success &&
        actualType == type && format == 32 && data) {
        const long *longs = reinterpret_cast<const long *>(data); // format 32 comes as longs
        values.assign(longs, longs + items);
    }
    if (data) X.x->XFree(data);
    return values;
}

// The desktop's usable area: the work area a window manager announces for
// the current desktop (the screen less its panels), else the whole screen.
DesktopArea UsableArea() {
    DesktopArea usable{0, 0, ScreenWidth(), ScreenHeight()};
    const Window root = DefaultRootWindow(X.display);
    const std::vector<long> desktop = PropertyValues(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
    const long index = desktop.empty() ? 0 : desktop[0];
    const std::vector<long> area = PropertyValues(root, "_NET_WORKAREA", XA_CARDINAL, 256);
    if (index < 0 || size_t(index) * 4 + 4 > area.size()) return usable;
    const long *a = &area[size_t(index) * 4]; // x, y, width, height
    // Only an area that lies on the screen is taken.
    if (a[0] < 0 || a[1] < 0 || a[2] <= 0 || a[3] <= 0 || a[0] + a[2] > usable.width ||
        a[1] + a[3] > usable.height)
        return usable;
    return {static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
            static_cast<int>(a[3])};
}

// The frame the window manager puts around the window, from the window's
// _NET_FRAME_EXTENTS (left, right, top, bottom); false while it has none.
bool FrameOfWindow(WindowFrame *frame) {
    const std::vector<long> sides = PropertyValues(X.window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    if (sides.size() != 4) return false;
    // Sides beyond any screen's size are no frame a window manager draws.
    constexpr long Largest = 4096;
    int values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = static_cast<int>(std::clamp(sides[i], 0L, Largest));
    *frame = {values[0], values[1], values[2], values[3]};
    return true;
}

bool Handle(XEvent &e);

// The frame the window manager will put around the window, asked before
// the window is mapped: a window manager that knows the request answers in
// the window's _NET_FRAME_EXTENTS at once. Where none runs there is no
// frame; where it does not answer within a moment, a title bar is assumed.
WindowFrame AskFrame(bool managed) {
    if (!managed) return {0, 0, 0, 0};
    const Atom request = X.x->XInternAtom(X.display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = X.x->XInternAtom(X.display, "_NET_FRAME_EXTENTS", False);
    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = X.window;
    ask.xclient.message_type = request;
    ask.xclient.format = 32;
    X.x->XSendEvent(X.display, DefaultRootWindow(X.display), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    X.x->XFlush(X.display);
    // A window manager answers within a few milliseconds; a busy machine
    // is given more, a window manager that does not know the request costs
    // this once, at the start.
    constexpr int WaitMs = 500;
    WindowFrame frame{};
    const uint32_t start = MillisecondCounter();
    while (true) {
        while (X.x->XPending(X.display) > 0) {
            XEvent e;
            X.x->XNextEvent(X.display, &e);
            if (e.type == PropertyNotify && e.xproperty.window == X.window &&
                e.xproperty.atom == extents) {
                if (FrameOfWindow(&frame)) return frame;
            } else {
                Handle(e);
            }
        }
        const int left = WaitMs - static_cast<int>(MillisecondCounter() - start);
        if (left <= 0) break;
        pollfd p{X.x->XConnectionNumber(X.display), POLLIN, 0};
        poll(&p, 1, left);
    }
    // The answer may have come before the wait began.
    return FrameOfWindow(&frame) ? frame : GuessedFrame;
}

MonitorPlace PlaceNow() {
    return FitOnMonitor(Adapter.mode.width, Adapter.mode.height, X.width, X.height);
}

// Rows scanned out and scaled at a time: the scan-out's own cost per call
// (the window written back, the palette looked up) is paid once for them.
constexpr int RowsAtATime = 32;

// The most rows of the window sent at once.
constexpr int BandRows = 64;

// Draws rows [first, first + count) of the mode at their place, straight
// from the card's memory. While the window shows only black, rows that are
// black all along are not sent.
void DrawModeRows(int first, int count) {
    const int width = Adapter.mode.width, height = Adapter.mode.height;
    const MonitorPlace place = PlaceNow();
    const int scale = place.smooth ? 1 : place.width / std::max(width, 1);
    if (count <= 0 || !X11ReadyBands(&X.bands, place.width, std::max(BandRows, scale))) return;
    const bool skipBlack = X.blackShown;
    bool sent = false;
    if (place.smooth) {
        if (skipBlack && AdapterRowsBlack(0, height)) return;
        X.scanned.resize(size_t(width) * height);
        AdapterScanOut(X.scanned.data(), width, 0, height);
        if (skipBlack && RowIsBlack(X.scanned.data(), width * height)) return;
        for (int y = 0; y < place.height; y += BandRows) {
            const int rows = std::min(BandRows, place.height - y);
            uint32_t *out = X11BandRows(&X.bands, place.x, place.y + y, rows);
            SmoothPlaceRows(X.scanned.data(), width, height, place, y, rows, out, X.bands.pitch);
        }
        sent = true;
    } else {
        X.scanned.resize(size_t(width) * RowsAtATime);
        for (int y0 = first; y0 < first + count; y0 += RowsAtATime) {
            const int rows = std::min(RowsAtATime, first + count - y0);
            if (skipBlack && AdapterRowsBlack(y0, rows)) { // known black without scanning
                X11SendBand(&X.bands);
                continue;
            }
            AdapterScanOut(X.scanned.data(), width, y0, rows);
            for (int i = 0; i < rows; ++i) {
                const uint32_t *row = X.scanned.data() + size_t(i) * width;
                if (skipBlack && RowIsBlack(row, width)) {
                    X11SendBand(&X.bands); // the window shows black there already
                    continue;
                }
                uint32_t *out = X11BandRows(&X.bands, place.x, place.y + (y0 + i) * scale, scale);
                RepeatRow(row, width, scale, out, X.bands.pitch);
                sent = true;
            }
        }
    }
    X11SendBand(&X.bands);
    if (sent) X.blackShown = false;
}

// The whole window: black around the place (the window's background), the
// mode in it.
void DrawAll() {
    X.redrawAll = false;
    X.modeWidth = Adapter.mode.width;
    X.modeHeight = Adapter.mode.height;
    const MonitorPlace place = PlaceNow();
    auto clear = [](int x, int y, int w, int h) {
        if (w > 0 && h > 0)
            X.x->XClearArea(X.display, X.window, x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), False);
    };
    if (!X.blackShown) {
        clear(0, 0, X.width, place.y);
        clear(0, place.y + place.height, X.width, X.height - place.y - place.height);
        clear(0, place.y, place.x, place.height);
        clear(place.x + place.width, place.y, X.width - place.x - place.width, place.height);
    }
    DrawModeRows(0, Adapter.mode.height);
}

// The whole window black, as the server paints a window that shows nothing.
void ClearWindow() {
    X.x->XClearArea(X.display, X.window, 0, 0, 0, 0, False);
    X.blackShown = true;
}

void SetTitleProperties() {
    const auto *bytes = reinterpret_cast<const unsigned char *>(X.title.data());
    const int length = static_cast<int>(X.title.size());
    X.x->XChangeProperty(X.display, X.window, XA_WM_NAME, X.utf8, 8, PropModeReplace, bytes,
                         length);
    X.x->XChangeProperty(X.display, X.window, X.name, X.utf8, 8, PropModeReplace, bytes, length);
}

// Full screen through the window manager's own state: asked before the
// window is mapped by its property, afterwards by a message to the root.
void AskFullScreen(bool on) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = X.window;
    e.xclient.message_type = X.state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    e.xclient.data.l[1] = static_cast<long>(X.fullScreenState);
    e.xclient.data.l[3] = 1; // asked by an application
    X.x->XSendEvent(X.display, DefaultRootWindow(X.display), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void ToggleFullScreen() {
    if (!X.window) return;
    X.fullScreen = !X.fullScreen;
    if (X.fullScreenByHand) {
        // Back to the place and size from before.
        X.fullScreenByHand = false;
        X.x->XMoveResizeWindow(X.display, X.window, X.windowedX, X.windowedY,
                               static_cast<unsigned>(X.windowedWidth),
                               static_cast<unsigned>(X.windowedHeight));
    } else if (X.fullScreen && !X11WindowManagerRuns(*X.x, X.display)) {
        // On a bare server no one grants full screen: the window itself
        // goes over the whole screen.
        X.fullScreenByHand = true;
        X.x->XMoveResizeWindow(X.display, X.window, 0, 0, static_cast<unsigned>(ScreenWidth()),
                               static_cast<unsigned>(ScreenHeight()));
    } else {
        AskFullScreen(X.fullScreen);
    }
    X.x->XFlush(X.display);
}

bool StartsInFullScreen() {
    const char *setting = getenv("TESSALY_FULLSCREEN");
    return setting && *setting && strcmp(setting, "0") != 0;
}

bool Connect() {
    if (X.display) return true;
    X.display = X.x->XOpenDisplay(nullptr);
    if (!X.display) {
        const char *name = getenv("DISPLAY");
        X.probeError = std::string("cannot open the X display ") + (name ? name : "");
        return false;
    }
    X.x->XSetErrorHandler(IgnoreXError);
    X.x->XSetIOErrorHandler(ConnectionLost);
    const int screen = DefaultScreen(X.display);
    // Pixels are 0x00RRGGBB words: a true-colour visual of 24 bits in that
    // layout, as every X server of today offers.
    XVisualInfo info{};
    if (!X.x->XMatchVisualInfo(X.display, screen, 24, TrueColor, &info) ||
        info.red_mask != 0xFF0000 || info.green_mask != 0xFF00 || info.blue_mask != 0xFF) {
        X.probeError = "the X display has no 24-bit true-colour visual";
        X.x->XCloseDisplay(X.display);
        X.display = nullptr;
        return false;
    }
    X.visual = info.visual;
    X.protocols = X.x->XInternAtom(X.display, "WM_PROTOCOLS", False);
    X.deleteWindow = X.x->XInternAtom(X.display, "WM_DELETE_WINDOW", False);
    X.utf8 = X.x->XInternAtom(X.display, "UTF8_STRING", False);
    X.name = X.x->XInternAtom(X.display, "_NET_WM_NAME", False);
    X.state = X.x->XInternAtom(X.display, "_NET_WM_STATE", False);
    X.fullScreenState = X.x->XInternAtom(X.display, "_NET_WM_STATE_FULLSCREEN", False);
    return true;
}

void Close() {
    if (!X.display) return;
    X11ReleaseBands(&X.bands);
    if (X.gc) X.x->XFreeGC(X.display, X.gc);
    if (X.window) X.x->XDestroyWindow(X.display, X.window);
    if (X.colormap) X.x->XFreeColormap(X.display, X.colormap);
    X.x->XCloseDisplay(X.display);
    X.display = nullptr;
    X.gc = nullptr;
    X.window = 0;
    X.colormap = 0;
    X.exposed = X.redrawAll = X.fullScreen = X.fullScreenByHand = false;
    X.heldKey = 0;
    X.modeWidth = X.modeHeight = 0;
    X.blackShown = true;
}

bool Create() {
    const DesktopArea usable = UsableArea();
    const Window root = DefaultRootWindow(X.display);
    X.fullScreen = StartsInFullScreen();
    const bool managed = X11WindowManagerRuns(*X.x, X.display);
    X.fullScreenByHand = X.fullScreen && !managed;
    X.colormap = X.x->XCreateColormap(X.display, root, X.visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0; // a monitor that shows nothing is black
    attributes.border_pixel = 0;
    attributes.colormap = X.colormap;
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask | PropertyChangeMask;
    // Made at the card's largest mode, then sized to fit the desktop with
    // the frame the window manager says it will draw, before it is mapped.
    int width, height;
    CardLargestMode(&width, &height);
    X.window = X.x->XCreateWindow(
        X.display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 24,
        InputOutput, X.visual, CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    if (!X.window) return false;
    X.gc = X.x->XCreateGC(X.display, X.window, 0, nullptr);
    X.bands = X11Bands{};
    X.bands.x = X.x;
    X.bands.display = X.display;
    X.bands.window = X.window;
    X.bands.gc = X.gc;
    X.bands.visual = X.visual;
    // Named before the frame is asked: a window manager may decorate by name
    // and class.
    SetTitleProperties();
    static const char windowClass[] = "tessaly\0Tessaly"; // instance and class
    X.x->XChangeProperty(X.display, X.window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char *>(windowClass), sizeof windowClass);
    X.x->XSetWMProtocols(X.display, X.window, &X.deleteWindow, 1);
    const WindowFrame frame = AskFrame(managed);
    MonitorWindowSize(usable, frame, &X.windowedWidth, &X.windowedHeight);
    MonitorWindowPlace(usable, frame, X.windowedWidth, X.windowedHeight, &X.windowedX,
                       &X.windowedY);
    int x = X.windowedX, y = X.windowedY;
    X.width = X.windowedWidth;
    X.height = X.windowedHeight;
    if (X.fullScreenByHand) {
        x = y = 0;
        X.width = ScreenWidth();
        X.height = ScreenHeight();
    }
    X.x->XMoveResizeWindow(X.display, X.window, x, y, static_cast<unsigned>(X.width),
                           static_cast<unsigned>(X.height));
    // The position is that of the frame's top-left corner (north-west
    // gravity): the window and its frame are centred in the usable area.
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.width = X.width;
    hints.height = X.height;
    hints.win_gravity = NorthWestGravity;
    X.x->XSetWMNormalHints(X.display, X.window, &hints);
    if (X.fullScreen && managed)
        X.x->XChangeProperty(X.display, X.window, X.state, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char *>(&X.fullScreenState), 1);
    // A held key repeats as presses alone, with no release between them.
    X.x->XkbSetDetectableAutoRepeat(X.display, True, nullptr);
    X.x->XMapWindow(X.display, X.window);
    X.x->XFlush(X.display);
    return true;
}

void QueueKey(uint8_t first, uint8_t second, int count) {
    uint8_t bytes[2] = {first, second};
    QueueKeyBytes(bytes, count);
}

// True when the event queued a key byte.
bool Handle(XEvent &e) {
    switch (e.type) {
    case KeyPress: {
        const bool repeat = X.heldKey == e.xkey.keycode;
        X.heldKey = e.xkey.keycode;
        char text[8];
        KeySym symbol = NoSymbol;
        const int length = X.x->XLookupString(&e.xkey, text, sizeof text, &symbol, nullptr);
        if (X11KeyTogglesFullScreen(symbol, e.xkey.state)) {
            if (!repeat) ToggleFullScreen();
            return false;
        }
        uint8_t bytes[2];
        const int count = X11KeyBytes(symbol, text, length, bytes);
        if (count > 0) QueueKeyBytes(bytes, count);
        return count > 0;
    }
    case KeyRelease:
        if (X.heldKey == e.xkey.keycode) X.heldKey = 0;
        return false;
    case ClientMessage:
        if (e.xclient.message_type == X.protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == X.deleteWindow) {
            QueueKey(KeyEscape, 0, 1);
            return true;
        }
        return false;
    case Expose:
        if (e.xexpose.count == 0) {
            X.exposed = true;
            X.redrawAll = true;
        }
        return false;
    case ConfigureNotify:
        // A window manager may announce a size (a synthetic event) before
        // the server has made it: only the server's own report counts.
        if (e.xconfigure.send_event) return false;
        if (e.xconfigure.width != X.width || e.xconfigure.height != X.height) {
            X.width = e.xconfigure.width;
            X.height = e.xconfigure.height;
            ClearWindow(); // the picture's place moves
            X.redrawAll = true;
        }
        return false;
    case DestroyNotify:
        // Destroyed by another program: closed, as by the close button.
        if (e.xdestroywindow.window != X.window) return false;
        X11ReleaseBands(&X.bands);
        X.x->XFreeGC(X.display, X.gc);
        X.gc = nullptr;
        X.window = 0;
        X.exposed = false;
        QueueKey(KeyEscape, 0, 1);
        return true;
    default: return false;
    }
}

// Handles the events that have arrived without waiting; true when one of
// them queued a key byte.
bool TakeEvents() {
    bool queued = false;
    while (X.x->XPending(X.display) > 0) {
        XEvent e;
        X.x->XNextEvent(X.display, &e);
        queued |= Handle(e);
    }
    return queued;
}

} // namespace

bool X11Available() {
    if (!X.probed) {
        X.probed = true;
        // SDL_VIDEODRIVER asks SDL for a driver: that is SDL's window.
        const char *driver = getenv("SDL_VIDEODRIVER");
        const char *name = getenv("DISPLAY");
        if (driver && *driver)
            X.probeError = "SDL_VIDEODRIVER asks SDL for the window";
        else if (!name || !*name)
            X.probeError = "DISPLAY names no X display";
        else if ((X.x = LoadX11(&X.probeError)))
            X.available = Connect();
    }
    return X.available;
}

std::string X11ProbeError() {
    return X.probeError;
}

void X11SetTitle(const char *title) {
    X.title = title;
    if (!X.window) return;
    SetTitleProperties();
    X.x->XFlush(X.display);
}

void X11ModeChanged() {
    if (!Adapter.mode.graphics) {
        // The text mode: the window goes, with the connection (and SDL,
        // where it was loaded to beep).
        Close();
        SdlRelease();
        return;
    }
    if (!Connect() || (!X.window && !Create())) {
        // Without a window no key can ever arrive: the program ends here
        // rather than wait for one.
        fprintf(stderr, "tessaly: cannot open a window: %s\n",
                X.display ? "the X server refused it" : X.probeError.c_str());
        Close();
        exit(255);
    }
    // The window keeps its size, as a monitor does: only the picture it
    // shows changes size. Nothing is shown until the new mode is drawn.
}

void X11Present(bool force) {
    if (!X.window || !Adapter.mode.graphics) return;
    TakeEvents();
    if (!X.window) return; // closed meanwhile
    int first = 0, count = 0;
    AdapterTakeChangedRows(&first, &count);
    // A new mode starts on a black screen, as on a monitor; only what is
    // drawn on it is sent.
    if (Adapter.mode.width != X.modeWidth || Adapter.mode.height != X.modeHeight) {
        ClearWindow();
        X.redrawAll = true;
    }
    // Until the window is on the screen nothing drawn is seen: all of it is
    // drawn when it is exposed.
    if (!X.exposed) return;
    if (X.redrawAll || force)
        DrawAll();
    else
        DrawModeRows(first, count);
}

void X11Pump(int waitMs) {
    if (!X.window) {
        if (waitMs < 0) QueueKey(KeyEscape, 0, 1); // no window: no key can come
        return;
    }
    // SIGINT and SIGTERM stay blocked except inside ppoll, so none can slip
    // in between the look at the events and the wait: it ends the wait, and
    // the key read turns it into Escape.
    sigset_t watched, mask;
    sigemptyset(&watched);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGTERM);
    sigprocmask(SIG_BLOCK, &watched, &mask);
    const timespec limit{waitMs / 1000, (waitMs % 1000) * 1000000L};
    bool waited = false;
    bool queued = false;
    while (true) {
        queued |= TakeEvents();
        if (X.redrawAll && X.exposed && X.window) {
            // Drawing waits for the server, and takes in the events that
            // arrive meanwhile: they are handled before any wait.
            DrawAll();
            continue;
        }
        // A bounded wait ends at its time, at an event or at a signal; an
        // endless one at a key or a signal.
        if (queued || waitMs == 0 || (waited && waitMs > 0)) break;
        pollfd p{X.x->XConnectionNumber(X.display), POLLIN, 0};
        const int ready = ppoll(&p, 1, waitMs < 0 ? nullptr : &limit, &mask);
        waited = true;
        if (ready < 0 && errno == EINTR) break;
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

#endif
