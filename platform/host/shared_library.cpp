/*
 * Makes one attempt to open a library and keeps its outcome, so a failure is not retried.
 */
#include "platform/host/shared_library.h"

bool LoadOnce(LoadedLibrary *once, const char *soname,
              bool (*fill)(void *library, std::string *error), std::string *error) {
    if (!once->tried) {
        once->tried = true;
        // Local: the functions are reached through the tables only.
        if (void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
            once->loaded = fill(library, &once->error);
            if (!once->loaded) dlclose(library);
        } else {
            // dlerror may return null, which a std::string must not be built from.
            const char *reason = dlerror();
            once->error = reason ? reason : std::string(soname) + " cannot be loaded";
        }
    }
    if (!once->loaded && error) *error = once->error;
    return once->loaded;
}
