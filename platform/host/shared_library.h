// The display libraries (SDL, X11, chafa) are opened when their display is
// chosen, not when the program starts: a scripted run maps none of them, a
// window no chafa, a terminal no SDL or X11. Each library has a table of the
// functions the platform calls, typed from the library's own header.
#pragma once

#include <dlfcn.h>
#include <string>

// A library opened once for the process: it stays mapped to the end, as the
// display that uses it does.
struct LoadedLibrary {
    bool tried = false, loaded = false;
    std::string error; // why it could not be loaded
};

// The first time, opens the library by its run-time name and has fill take
// its functions into a table; afterwards answers as the first time did.
// False, with the reason in *error (when error is not null), when the
// library cannot be opened or lacks a function.
bool LoadOnce(LoadedLibrary *once, const char *soname,
              bool (*fill)(void *library, std::string *error), std::string *error);

// Fills *slot with the function called name; false, with the reason in
// *error, when the library has none.
template <typename Function>
bool FindFunction(void *library, const char *name, Function *slot, std::string *error) {
    void *found = dlsym(library, name);
    if (!found) {
        *error = std::string("the library has no ") + name;
        return false;
    }
    *slot = reinterpret_cast<Function>(found);
    return true;
}
