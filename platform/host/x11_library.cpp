#include "platform/host/x11_library.h"

#include "platform/host/shared_library.h"

namespace {

// The process's one copy of Xlib, reached by the window without a context.
LoadedLibrary X11Once, XextOnce;
X11Library Xlib;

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
