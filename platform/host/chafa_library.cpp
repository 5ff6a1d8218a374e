#include "platform/host/chafa_library.h"

#ifdef TESSALY_HAVE_CHAFA

#include "platform/host/shared_library.h"

namespace {

// The process's one copy of chafa, reached by the drawing without a context.
LoadedLibrary ChafaOnce;
ChafaLibrary Chafa;

// GLib's function is found through libchafa, which depends on it.
bool FillChafa(void *library, std::string *error) {
    bool found = true;
#define TESSALY_CHAFA_FIND(name) found = found && FindFunction(library, #name, &Chafa.name, error);
    TESSALY_CHAFA_FUNCTIONS(TESSALY_CHAFA_FIND)
#undef TESSALY_CHAFA_FIND
    return found;
}

} // namespace

const ChafaLibrary *LoadChafa(std::string *error) {
    return LoadOnce(&ChafaOnce, "libchafa.so.0", FillChafa, error) ? &Chafa : nullptr;
}

#endif
