#include "viewer/window_title.h"

#include "loaders/terminal_text.h"
#include "platform/host/display.h"
#include "screen/catalogue.h"
#include "screen/modes.h"

namespace {

// The separators of the title: an em dash between its parts, a
// multiplication sign between width and height.
constexpr const char *Dash = " \u2014 ";
constexpr const char *Times = " \u00d7 ";

std::string Size(int32_t width, int32_t height) {
    return std::to_string(width) + Times + std::to_string(height);
}

std::string Colours(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 24:
    case 32: return "true colour";
    case 16: return "65536 colours";
    case 15: return "32768 colours";
    default: return std::to_string(uint64_t{1} << (bitsPerPixel & 31)) + " colours";
    }
}

} // namespace

std::string WindowTitle(std::string_view fileName, int32_t pictureWidth, int32_t pictureHeight,
                        int32_t modeWidth, int32_t modeHeight, uint32_t bitsPerPixel,
                        bool animation) {
    // The folders a file manager passes along say nothing about the picture
    // and would push the rest out of a title bar.
    const size_t slash = fileName.find_last_of('/');
    if (slash != std::string_view::npos && slash + 1 < fileName.size())
        fileName.remove_prefix(slash + 1);
    std::string title = TerminalSafeText(fileName);
    if (modeWidth <= 0) return title;
    title += Dash + Size(pictureWidth, pictureHeight) + Dash + Size(modeWidth, modeHeight) + ", " +
             Colours(bitsPerPixel);
    if (animation) title += ", animation";
    return title;
}

void ShowWindowTitle(const PicInfo &picture, const ViewState &view) {
    DisplaySetTitle(WindowTitle(view.fileName ? view.fileName : "", picture.width, picture.height,
                                ScreenWidth, ScreenHeight, CurrentBitsPerPixel(),
                                view.road == Road::Animation)
                        .c_str());
}
