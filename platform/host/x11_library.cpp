#include "platform/host/x11_library.h"

#include "platform/host/shared_library.h"

namespace {

// The process's one copy of Xlib, reached by the window without a context.
LoadedLibrary X11Once, XextOnce;
X11Library Xlib;

// Set by the error handler while X11Accepted waits: Xlib reports an error
// through a handler that receives no context of ours.
bool Refused = false;

int NoteRefusal(Display *, XErrorEvent *) {
    Refused = true;
    return 0;
}

bool FillX11(void *library, std::string *error) {
    bool found = true;
#define TESSALY_X11_FIND(name) found = found && FindFunction(library, #name, &Xlib.name, error);
    TESSALY_X11_FUNCTIONS(TESSALY_X11_FIND)
#undef TESSALY_X11_FIND
    return found;
}

bool FillXext(void *library, std::string *error) {
    bool found = true;
#define TESSALY_XSHM_FIND(name) found = found && FindFunction(library, #name, &Xlib.name, error);
    TESSALY_XSHM_FUNCTIONS(TESSALY_XSHM_FIND)
#undef TESSALY_XSHM_FIND
    return found;
}

} // namespace

const X11Library *LoadX11(std::string *error) {
    if (!LoadOnce(&X11Once, "libX11.so.6", FillX11, error)) return nullptr;
    Xlib.haveShm = LoadOnce(&XextOnce, "libXext.so.6", FillXext, nullptr);
    return &Xlib;
}

bool X11Accepted(const X11Library &x, Display *display, const std::function<void()> &requests) {
    x.XSync(display, False);
    Refused = false;
    auto previous = x.XSetErrorHandler(NoteRefusal);
    requests();
    x.XSync(display, False);
    x.XSetErrorHandler(previous);
    return !Refused;
}
