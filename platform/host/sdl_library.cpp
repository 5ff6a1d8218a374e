#include "platform/host/sdl_library.h"

#include "platform/host/shared_library.h"

namespace {

// The process's one copy of SDL, reached by the display without a context.
LoadedLibrary SdlOnce;
SdlLibrary Sdl2;

bool FillSdl(void *library, std::string *error) {
    bool found = true;
#define TESSALY_SDL_FIND(name) found = found && FindFunction(library, #name, &Sdl2.name, error);
    TESSALY_SDL_FUNCTIONS(TESSALY_SDL_FIND)
#undef TESSALY_SDL_FIND
    return found;
}

} // namespace

const SdlLibrary *LoadSdl(std::string *error) {
    return LoadOnce(&SdlOnce, "libSDL2-2.0.so.0", FillSdl, error) ? &Sdl2 : nullptr;
}
