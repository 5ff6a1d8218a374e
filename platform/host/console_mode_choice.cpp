/*
 * Chooses a monitor mode by testing the preferred offer first and searching the rest only when
 * that is too small.
 */
#include "platform/host/console_mode_choice.h"

#include <cstdint>

int ChooseConsoleMode(const ConsoleModeOffer *offers, int count, int needWidth, int needHeight) {
    if (count <= 0) return -1;
    int preferred = 0;
    for (int i = 0; i < count; ++i) {
        if (offers[i].preferred) {
            preferred = i;
            break;
        }
    }
    auto holds = [&](int i) {
        return offers[i].width >= needWidth && offers[i].height >= needHeight;
    };
    if (holds(preferred)) return preferred;
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (!holds(i)) continue;
        const int64_t area = int64_t{offers[i].width} * offers[i].height;
        // Needing 1280 x 1024, an offer of 1600 x 1200 (1920000 pixels) gives way to 1280 x 1024
        // (1310720).
        if (best < 0 || area < int64_t{offers[best].width} * offers[best].height) best = i;
    }
    return best >= 0 ? best : preferred;
}
