// The functions of SDL that the `sdl` display calls, from libSDL2 opened
// when that display is first asked for.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <string>

// The one list of functions, expanded once per macro passed as F: here into the slots of
// SdlLibrary, in sdl_library.cpp into the lookups of FillSdl. A function added here gets both, and
// cannot have one without the other. Each name is required: if the library lacks a single one,
// LoadSdl returns null and no function can be used. Name real functions, not SDL's macro aliases:
// SDL_BlitSurface would be looked up under that spelling, while its slot would take the name the
// macro expands to. Each line but the last needs its backslash.
#define TESSALY_SDL_FUNCTIONS(F)                                                                   \
    F(SDL_InitSubSystem)                                                                           \
    F(SDL_QuitSubSystem)                                                                           \
    F(SDL_WasInit)                                                                                 \
    F(SDL_Quit)                                                                                    \
    F(SDL_GetError)                                                                                \
    F(SDL_SetHint)                                                                                 \
    F(SDL_LogSetOutputFunction)                                                                    \
    F(SDL_GetCurrentVideoDriver)                                                                   \
    F(SDL_GetDisplayUsableBounds)                                                                  \
    F(SDL_GetDisplayBounds)                                                                        \
    F(SDL_GetDesktopDisplayMode)                                                                   \
    F(SDL_CreateWindow)                                                                            \
    F(SDL_DestroyWindow)                                                                           \
    F(SDL_SetWindowTitle)                                                                          \
    F(SDL_ShowWindow)                                                                              \
    F(SDL_SetWindowSize)                                                                           \
    F(SDL_GetWindowSize)                                                                           \
    F(SDL_SetWindowPosition)                                                                       \
    F(SDL_GetWindowPosition)                                                                       \
    F(SDL_GetWindowBordersSize)                                                                    \
    F(SDL_SetWindowBordered)                                                                       \
    F(SDL_SetWindowFullscreen)                                                                     \
    F(SDL_GetWindowDisplayIndex)                                                                   \
    F(SDL_GetWindowWMInfo)                                                                         \
    F(SDL_CreateRenderer)                                                                          \
    F(SDL_DestroyRenderer)                                                                         \
    F(SDL_GetRendererOutputSize)                                                                   \
    F(SDL_SetRenderDrawColor)                                                                      \
    F(SDL_RenderClear)                                                                             \
    F(SDL_RenderCopy)                                                                              \
    F(SDL_RenderPresent)                                                                           \
    F(SDL_CreateTexture)                                                                           \
    F(SDL_DestroyTexture)                                                                          \
    F(SDL_LockTexture)                                                                             \
    F(SDL_UnlockTexture)                                                                           \
    F(SDL_SetTextureScaleMode)                                                                     \
    F(SDL_StartTextInput)                                                                          \
    F(SDL_WaitEventTimeout)                                                                        \
    F(SDL_PollEvent)                                                                               \
    F(SDL_PumpEvents)                                                                              \
    F(SDL_OpenAudioDevice)                                                                         \
    F(SDL_CloseAudioDevice)                                                                        \
    F(SDL_PauseAudioDevice)                                                                        \
    F(SDL_QueueAudio)                                                                              \
    F(SDL_ShowSimpleMessageBox)

// A table of function pointers, so that a call such as sdl.SDL_ShowWindow(window) reads like a
// plain SDL call but goes through a pointer found at run time. The slots start null and are filled
// in list order, stopping at the first name not found. A table filled only in part is not handed
// out, because LoadSdl gives its address only after each lookup has succeeded.
struct SdlLibrary {
// For SDL_Quit this gives decltype(&::SDL_Quit) SDL_Quit = nullptr; a pointer with the exact type
// from SDL's header, so the compiler checks arguments as in a direct call. The :: picks the global
// function, not the member of the same name being declared. decltype does not evaluate its
// operand, so the slot itself makes no link-time reference to libSDL2.
#define TESSALY_SDL_SLOT(name) decltype(&::name) name = nullptr;
    // A name that SDL's headers do not declare fails to compile here, before any lookup.
    TESSALY_SDL_FUNCTIONS(TESSALY_SDL_SLOT)
#undef TESSALY_SDL_SLOT
};

// SDL's functions, loaded on the first call; null when libSDL2 cannot be
// loaded, with the reason in *error.
const SdlLibrary *LoadSdl(std::string *error);
