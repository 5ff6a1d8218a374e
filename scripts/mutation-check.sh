#!/bin/sh
# Checks that the tests catch known faults: applies each fault to the code
# (a sed program on one file), rebuilds the tests that must catch it, runs
# them, and lists the tests that failed; then puts the file back. A fault
# nothing catches is reported as SURVIVED. Not part of the test command.
# Usage: scripts/mutation-check.sh [build-dir] [fault-name ...]
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
only="$*"
backup=$(mktemp)
current=""
restore() {
    if [ -n "$current" ]; then
        cp "$backup" "$current"
        current=""
    fi
}
trap 'restore; rm -f "$backup"' EXIT INT TERM

survived=0
# fault NAME FILE SED-PROGRAM TARGETS TEST-REGEX
fault() {
    name=$1 file=$2 program=$3 targets=$4 tests=$5
    if [ -n "$only" ] && ! echo " $only " | grep -q " $name "; then return; fi
    cp "$file" "$backup"
    current=$file
    sed -i -e "$program" "$file"
    if cmp -s "$file" "$backup"; then
        echo "$name: NOT APPLIED (the code no longer has the text the fault changes)"
        restore
        survived=$((survived + 1))
        return
    fi
    # shellcheck disable=SC2086
    if ! cmake --build "$build" -j2 --target $targets >/dev/null 2>&1; then
        echo "$name: DOES NOT BUILD"
        restore
        return
    fi
    start=$(date +%s)
    failed=$(ctest --test-dir "$build" -j2 -R "$tests" 2>&1 |
        sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/\1 [\2]/p' | tr '\n' ' ')
    took=$(($(date +%s) - start))
    if [ -n "$failed" ]; then
        echo "$name: caught in ${took} s by $failed"
    else
        echo "$name: SURVIVED"
        survived=$((survived + 1))
    fi
    restore
}

fault dac-widening platform/card/scan_out.h \
    's/return static_cast<uint8_t>((v << 2) | (v >> 4));/return static_cast<uint8_t>((v << 2) | (v >> 5));/' \
    "screen_test viewer_test animation_road_test" 'Screen\.Dac|Program\.|AnimationRoad'
fault tweak-byte screen/catalogue.cpp \
    's/0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9/0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB8/' \
    screen_test 'Screen\.'
fault bank-switch-point screen/drawing.cpp \
    's/            if (w > WindowBytes) {/            if (w >= WindowBytes) {/' \
    screen_test 'Screen\.'
fault minus-keeps-pan viewer/view_loop.cpp \
    "/case '-':/{n;/[Pp]anX = [Pp]anY = 0;/d}" \
    viewer_test 'Program\.'
fault step-held-by-next-width viewer/mode_steps.h \
    's/{Mode800x600x256, Mode1024x768x256, 8, 800},/{Mode800x600x256, Mode1024x768x256, 8, 1024},/' \
    viewer_test 'ViewKeys\.'
# Shows only once two colours of equal brightness become black then white:
# before that the test fails without the fault too.
fault pcx-identity loaders/pcx.cpp \
    's/Brightness(info, 0) == Brightness(info, 1)/info->mapRed[0] == info->mapRed[1] \&\& info->mapGreen[0] == info->mapGreen[1] \&\& info->mapBlue[0] == info->mapBlue[1]/' \
    pcx_test 'LoadPcx\.'
fault retrace-not-passed screen/palette.cpp \
    's/while (PortRead(0x3DA) & 0x08) {/while (false) {/' \
    screen_test 'Screen\.'
fault fli-sum anim/fli.cpp \
    's/std::max(playback.fileFrameTime, minimumFrameTime)/playback.fileFrameTime + minimumFrameTime/' \
    fli_test 'FliTimedPlayer\.'
fault fli-ticks-60 anim/fli.cpp \
    's/SpeedTicksPerSecond = 70;/SpeedTicksPerSecond = 60;/' \
    fli_test 'FliTimedPlayer\.'
fault fli-no-key-during-wait platform/host/keyboard.cpp \
    's/        if (KeyWaiting()) return true;/        if (static_cast<int32_t>(deadline - MillisecondCounter()) <= 0) return KeyWaiting();/' \
    fli_test 'FliTimedPlayer\.'
fault fli-frame-slept-whole anim/fli.cpp \
    's/    if (!WaitKeyUntil(start + frameTime)) return false;/    usleep(frameTime * 1000u);\n    if (!KeyWaiting()) return false;/; s/#include <cstring>/#include <cstring>\n#include <unistd.h>/' \
    fli_test 'FliTimedPlayer\.'
fault pbm-touches-whole-picture loaders/pbm.cpp \
    's/    info->pixels = std::move(pic);/    memset(pic.get(), 0, count);\n    info->pixels = std::move(pic);/' \
    pbm_test 'LoadPBM\.'
fault console-no-text-mode platform/host/console_restore.cpp \
    's/        r->control(r->ttyFd, KDSETMODE, /        if (false) r->control(r->ttyFd, KDSETMODE, /' \
    "console_display_test console_pc_test" 'ConsoleRestore\.|ConsoleOnPc\.StandardVga'
fault console-scaled-row-missing platform/host/console_canvas.cpp \
    's/            for (int k = 0; k < scale; ++k)/            for (int k = 0; k + 1 < scale; ++k)/' \
    console_display_test 'ConsoleCanvas\.'
# Only a real kernel shows this one: the emulated PC's second console and back.
fault console-no-redraw-after-switch platform/host/display_console.cpp \
    's/^    ConsolePresent(true);$//' \
    "tessaly console_pc_test" 'ConsoleOnPc\.StandardVga'
fault fli-end-unsaid anim/fli.cpp \
    's/    if (feof(playback->file))/    if (false)/' \
    "fli_test program_streams_test" 'FliPlayer\.|Reasons\.ADamagedAnimation'
fault limit-unread-taken-for-default viewer/program.cpp \
    's/FindUnreadableLoadSetting(); setting.name)/FindUnreadableLoadSetting(); false)/' \
    "tessaly program_streams_test" 'Settings\.'
fault rle-name-raw loaders/picinfo.cpp \
    's/TerminalSafeText(fileName).c_str(), message)/fileName, message)/' \
    "tessaly rle_test program_streams_test" 'LoadRLE\.|Reasons\.ControlCharacters'
fault targa-grey-unsniffed loaders/formats.cpp \
    's/^    case 3:  \/\/ greyscale$//' \
    "tessaly-topnm sniff_test topnm_test" 'Sniff\.|TopnmReasons\.'
fault retrace-poll-spins platform/card/ports.cpp \
    's/    if (Adapter.statusReadLast \&\& status == Adapter.lastStatus) {/    if (false) {/' \
    screen_test 'Screen\.WaitVerticalRetrace'
fault scripted-run-loads-sdl platform/host/display.cpp \
    's/        if (SdlMayReachADisplay() \&\& SdlAvailable()) return DisplaySdl;/        if (SdlAvailable()) return DisplaySdl;/' \
    "tessaly display_libraries_test" 'DisplayLibraries\.'
fault window-close-ignored platform/host/display_x11.cpp \
    '/static_cast<Atom>(e.xclient.data.l\[0\]) == X.deleteWindow) {/{n;s/QueueKey(KeyEscape, 0, 1);//}' \
    "tessaly sdl_window_test" 'Window\.Closing'
fault x11-keypad-home-as-up platform/host/x11_keys.cpp \
    's/{XK_KP_Home, KeyPrefixExtended, ScanHome, 2},/{XK_KP_Home, KeyPrefixExtended, ScanUp, 2},/' \
    keyboard_test 'X11Keys\.'
fault terminal-every-frame-whole platform/host/terminal_draw.cpp \
    's/comparable ? Chafa.shown.data() : nullptr/nullptr/' \
    "tessaly terminal_test" 'TerminalPicture\.ChangedCells|TmuxPane\.Animation'
fault terminal-tile-change-missed platform/host/terminal_draw.cpp \
    's/    for (int y = y0; y < y1; ++y) {/    for (int y = y0; y < y0 + 1; ++y) {/' \
    terminal_test 'TerminalPicture\.ChangedCells'
fault topnm-describes-unasked tools/topnm.cpp \
    's/    if (verbose) Describe(info);/    Describe(info);/' \
    "tessaly-topnm topnm_test" 'TopnmOptions\.'
fault setup-installs-test-tools scripts/install-packages.sh \
    's/^build) wanted=$BUILD ;;/build) wanted="$BUILD $TEST" ;;/' \
    tessaly InstallPackages
fault jpeg-restart-marker-not-an-end loaders/jpeg.cpp \
    's/if (code == JWRN_HIT_MARKER \&\& !load.dataEnded) {/if (code == JWRN_HIT_MARKER \&\& !load.dataEnded \&\& (load.decoder.unread_marker \& 0xF8) != 0xD0) {/' \
    jpeg_bounds_test 'HostileJpeg\.'
fault jpeg-no-work-budget loaders/jpeg.cpp \
    's/        if (visits > load.blockVisitBudget) {/        if (false) {/' \
    jpeg_bounds_test 'HostileJpeg\.'
fault jpeg-coefficients-beside-the-limit loaders/jpeg.cpp \
    's/    if (OutputBytes(load) + load.coefficientBytes > limit) {/    if (OutputBytes(load) > limit) {/' \
    "jpeg_bounds_test jpeg_test" 'HostileJpeg\.|LoadJPEG\.WorkingMemory'

fault window-frame-ignored platform/host/display_x11.cpp \
    's/    const WindowFrame frame = AskFrame(managed);/    const WindowFrame frame = GuessedFrame;/' \
    "tessaly desktop_test" 'Desktop\.TheWindowAndItsFrame'
fault work-area-ignored platform/host/display_x11.cpp \
    's/    if (index < 0 || size_t(index) \* 4 + 4 > area.size()) return usable;/    return usable;/' \
    "tessaly desktop_test" 'Desktop\.TheWindowAndItsFrame'
fault sdl-window-frame-ignored platform/host/display_sdl.cpp \
    's/if (!fullScreen \&\& usable.width > 0 \&\& AwaitFrame(\&frame)) {/if (false) {/' \
    "tessaly desktop_test" 'Desktop\.TheWindowAndItsFrame'
fault title-name-raw viewer/window_title.cpp \
    's/    std::string title = TerminalSafeText(fileName);/    std::string title(fileName);/' \
    "tessaly viewer_test desktop_test" 'StartUp\.TheWindowTitle|Desktop\.TheTitle'
fault title-kept-after-step viewer/view_loop.cpp \
    '/StepMode(StepsUp, view->maxResolution);/{n;s/ShowWindowTitle(picture, \*view);//}' \
    "tessaly desktop_test" 'Desktop\.TheTitle'
fault no-message-box platform/host/display.cpp \
    's/    if (isatty(STDERR_FILENO)) return;/    return;/' \
    "tessaly desktop_test" 'MessageBox\.'
fault message-box-over-a-terminal platform/host/display.cpp \
    's/    if (isatty(STDERR_FILENO)) return;//' \
    "tessaly desktop_test" 'MessageBox\.'

# Leave the build as the code is: each fault rebuilt only its own tests.
cmake --build "$build" -j2 >/dev/null 2>&1 || echo "the build of the code as it is failed"
echo "$survived fault(s) not caught"
[ "$survived" -eq 0 ]
