// Which of the screen modes a monitor offers the console display sets: the
// screen is set once, like a monitor's, and every mode of the card is then
// placed in it (console_canvas).
#pragma once

struct ConsoleModeOffer {
    int width, height;
    bool preferred; // the monitor's own mode (its native size, as a rule)
};

// The monitor's preferred mode when it holds the card's largest mode
// (needWidth x needHeight) at 1:1 or more; else the smallest offer that
// holds it, the first listed among equals; else the preferred mode, where
// the largest modes are scaled down. Without a preferred offer the first
// counts as preferred. -1 when there is no offer.
int ChooseConsoleMode(const ConsoleModeOffer *offers, int count, int needWidth, int needHeight);
