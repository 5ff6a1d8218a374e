// Where the user is in the picture shown, and how the picture is shown.
#pragma once

#include <cstdint>

// How a picture reaches the screen, chosen once when it is loaded: one byte
// a pixel with a palette, three bytes a pixel in a true-colour mode, or an
// animation played straight into video memory.
enum class Road { Indexed, TrueColour, Animation };

// The view of one picture. The mode in force is the screen's CurrentMode.
struct ViewState {
    Road road = Road::Indexed;
    int32_t maxResolution = 1280;   // the highest horizontal resolution allowed
    int32_t panX = 0;               // the first picture column shown
    int32_t panY = 0;               // the first picture row shown
    const char *fileName = nullptr; // as given, for the window's title
};
