/*
 * Finds a display controller with a connected monitor, picks a screen mode and shows a
 * memory-mapped buffer in it. DrmOpen tries the cards in turn through TryCard, which fills
 * ConsoleDrm once a card has passed its checks. DrmTakeScreen then takes DRM master again, builds
 * the buffer, framebuffer and mapping in that order, and records in ConsoleRestore what
 * GiveBackScreen needs. From there DrmCanvas hands out the memory to draw into, DrmReportChange
 * follows a redraw, and DrmRetakeScreen repeats only the steps GiveBackScreen undid. DrmClose
 * comes last, because both structures hold the same descriptor.
 */
#include "platform/host/console_drm.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <xf86drm.h>

#include "platform/host/console_mode_choice.h"

namespace {

// These deleters let the early returns in TryCard and CrtcFor free what libdrm allocated.
struct FreeResources {
    void operator()(drmModeRes *p) const { drmModeFreeResources(p); }
};
struct FreeConnector {
    void operator()(drmModeConnector *p) const { drmModeFreeConnector(p); }
};
struct FreeEncoder {
    void operator()(drmModeEncoder *p) const { drmModeFreeEncoder(p); }
};
struct FreeCrtc {
    void operator()(drmModeCrtc *p) const { drmModeFreeCrtc(p); }
};
using Resources = std::unique_ptr<drmModeRes, FreeResources>;
using Connector = std::unique_ptr<drmModeConnector, FreeConnector>;
using Encoder = std::unique_ptr<drmModeEncoder, FreeEncoder>;
using Crtc = std::unique_ptr<drmModeCrtc, FreeCrtc>;

// The device paths of the display controllers, in order.
std::vector<std::string> CardPaths() {
    std::vector<std::string> paths;
    glob_t found{};
    // glob sorts the names as text, so card10 comes before card2; DrmOpen tries them in this
    // order.
    if (glob("/dev/dri/card*", 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i)
            paths.emplace_back(found.gl_pathv[i]);
    globfree(&found);
    return paths;
}

// Reads errno, so it has to run before another system call can change it. In fail(Reason(...)) the
// text is built first and the descriptor closed after.
std::string Reason(const std::string &what) {
    return what + ": " + strerror(errno);
}

// The CRTC that drives the connector now, else the first that can.
uint32_t CrtcFor(int fd, const drmModeRes &resources, const drmModeConnector &connector) {
    if (connector.encoder_id) {
        Encoder encoder(drmModeGetEncoder(fd, connector.encoder_id));
        if (encoder && encoder->crtc_id) return encoder->crtc_id;
    }
    for (int e = 0; e < connector.count_encoders; ++e) {
        Encoder encoder(drmModeGetEncoder(fd, connector.encoders[e]));
        if (!encoder) continue;
        // Bit c of possible_crtcs stands for position c in resources.crtcs, not for a CRTC id: a
        // mask of 4 means resources.crtcs[2]. The mask has 32 bits, and a shift by 32 or more
        // would be undefined, hence the second bound.
        for (int c = 0; c < resources.count_crtcs && c < 32; ++c)
            if (encoder->possible_crtcs & (1u << c)) return resources.crtcs[c];
    }
    return 0;
}

// The connected monitor's screen modes (interlaced ones left out) and the
// one chosen for the card; false when it offers none.
bool ChooseMode(const drmModeConnector &connector, int needWidth, int needHeight,
                drmModeModeInfo *mode) {
    std::vector<ConsoleModeOffer> offers;
    // Maps a position in offers back to one in connector.modes, as skipped modes make the two
    // differ. With modes 0 and 2 kept and 1 interlaced, index is {0, 2}, and a choice of 1 means
    // modes[2].
    std::vector<int> index;
    for (int i = 0; i < connector.count_modes; ++i) {
        const drmModeModeInfo &m = connector.modes[i];
        if (m.flags & DRM_MODE_FLAG_INTERLACE) continue;
        offers.push_back({m.hdisplay, m.vdisplay, (m.type & DRM_MODE_TYPE_PREFERRED) != 0});
        index.push_back(i);
    }
    const int chosen =
        ChooseConsoleMode(offers.data(), static_cast<int>(offers.size()), needWidth, needHeight);
    if (chosen < 0) return false;
    *mode = connector.modes[index[chosen]];
    return true;
}

// Checks one card and writes to *drm only after the last check, so a card that fails leaves it
// untouched for the next. On success the descriptor stays open and passes to drm; on failure it is
// closed here.
bool TryCard(ConsoleDrm *drm, const std::string &path, int needWidth, int needHeight,
             std::string *why) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *why = Reason("cannot open " + path);
        return false;
    }
    auto fail = [&](const std::string &reason) {
        close(fd);
        *why = reason;
        return false;
    };
    uint64_t dumb = 0;
    Resources resources(drmModeGetResources(fd));
    if (drmGetCap(fd, DRM_CAP_DUMB_BUFFER, &dumb) != 0 || !dumb || !resources)
        return fail(path + " sets no screen modes");
    Connector connector;
    // Stops at the first connector that has both a monitor and a list of modes; the others looked
    // at are freed as the loop goes on.
    for (int i = 0; i < resources->count_connectors && !connector; ++i) {
        Connector c(drmModeGetConnector(fd, resources->connectors[i]));
        if (c && c->connection == DRM_MODE_CONNECTED && c->count_modes > 0)
            connector = std::move(c);
    }
    if (!connector) return fail(path + " has no monitor connected");
    const uint32_t crtc = CrtcFor(fd, *resources, *connector);
    if (!crtc) return fail(path + " has no display controller free for its monitor");
    drmModeModeInfo mode{};
    if (!ChooseMode(*connector, needWidth, needHeight, &mode))
        return fail(path + ": the monitor offers no screen mode");
    // The first to open a device drives it; another program may have been
    // first (a display server on another console that keeps it).
    if (!drmIsMaster(fd) && drmSetMaster(fd) != 0)
        return fail("another program drives " + path + " (it holds DRM master)");
    // Read now, before DrmTakeScreen puts our own buffer on this CRTC, so that the console's
    // picture can be restored later.
    Crtc saved(drmModeGetCrtc(fd, crtc));
    if (!saved) return fail(Reason("cannot read the screen of " + path));
    // Until the picture is up (a large file may take a while to load),
    // another console's display server may take the device; this process,
    // once master, may be master again.
    drmDropMaster(fd);

    drm->fd = fd;
    drm->path = path;
    drm->connector = connector->connector_id;
    drm->crtc = crtc;
    drm->mode = mode;
    drm->saved = drm_mode_crtc{};
    drm->saved.crtc_id = crtc;
    // A buffer id of 0 means the CRTC showed nothing; GiveBackScreen tells from it whether to
    // switch the CRTC off again.
    drm->saved.fb_id = saved->buffer_id;
    drm->saved.x = saved->x;
    drm->saved.y = saved->y;
    drm->saved.mode_valid = saved->mode_valid;
    // libdrm's mode type and the kernel's are separate declarations of the same layout; the
    // bytewise copy below relies on their sizes agreeing.
    static_assert(sizeof drm->saved.mode == sizeof saved->mode);
    memcpy(&drm->saved.mode, &saved->mode, sizeof saved->mode);
    return true;
}

// Needs DRM master, so both callers make sure of it first. It starts scan-out at the buffer's top
// left corner, which fits because the buffer was made in the size of drm->mode.
bool ShowOurBuffer(ConsoleDrm *drm) {
    return drmModeSetCrtc(drm->fd, drm->crtc, drm->framebuffer, 0, 0, &drm->connector, 1,
                          &drm->mode) == 0;
}

} // namespace

bool DrmDeviceExists() {
    return !CardPaths().empty();
}

bool DrmOpen(ConsoleDrm *drm, int needWidth, int needHeight, std::string *why) {
    const std::vector<std::string> paths = CardPaths();
    if (paths.empty()) {
        *why = "no display controller (/dev/dri/card*)";
        return false;
    }
    // The first card's reason is the one told: it is the main one as a rule.
    std::string firstWhy;
    for (const std::string &path : paths) {
        std::string reason;
        // A card that succeeds ends the search, and the reasons collected from earlier cards are
        // dropped.
        if (TryCard(drm, path, needWidth, needHeight, &reason)) return true;
        if (firstWhy.empty()) firstWhy = reason;
    }
    *why = firstWhy;
    return false;
}

// A failure undoes nothing here: what was made so far stays noted in drm for DrmClose, and master
// in restore for GiveBackScreen.
bool DrmTakeScreen(ConsoleDrm *drm, ConsoleRestore *restore, std::string *why) {
    const uint32_t width = drm->mode.hdisplay, height = drm->mode.vdisplay;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (drmSetMaster(drm->fd) != 0) {
        *why = "another program drives " + drm->path + " (it holds DRM master)";
        return false;
    }
    restore->drmFd = drm->fd;
    restore->master = true;
    // The driver chooses pitch and size. A row may be longer than width * 4 bytes, so drawing has
    // to step by drm->pitch.
    if (drmModeCreateDumbBuffer(drm->fd, width, height, 32, 0, &drm->handle, &drm->pitch,
                                &drm->size) != 0) {
        *why = Reason("cannot make a screen buffer of " + size);
        return false;
    }
    // 24 bits of colour in 32-bit pixels, which matches the ConsoleXrgb8888 that DrmCanvas
    // reports.
    if (drmModeAddFB(drm->fd, width, height, 24, 32, drm->pitch, drm->handle, &drm->framebuffer) !=
        0) {
        *why = Reason("cannot make a framebuffer of " + size);
        return false;
    }
    // The kernel hands back a key for mmap on this descriptor, not a position in a file.
    uint64_t offset = 0;
    if (drmModeMapDumbBuffer(drm->fd, drm->handle, &offset) != 0) {
        *why = Reason("cannot map the screen buffer");
        return false;
    }
    void *memory = mmap(nullptr, drm->size, PROT_READ | PROT_WRITE, MAP_SHARED, drm->fd,
                        static_cast<off_t>(offset));
    if (memory == MAP_FAILED) {
        *why = Reason("cannot map the screen buffer");
        return false;
    }
    drm->memory = static_cast<uint8_t *>(memory);
    // A new buffer may hold what video memory held before: black first.
    memset(drm->memory, 0, drm->size);
    // Stored before the screen changes, so that the saved state is complete by the time
    // screenTaken is set. That flag is set only once the mode is really on, and GiveBackScreen
    // restores nothing without it.
    restore->savedCrtc = drm->saved;
    restore->savedConnector = drm->connector;
    if (!ShowOurBuffer(drm)) {
        *why = Reason("cannot set the screen mode " + size + " on " + drm->path);
        return false;
    }
    restore->screenTaken = true;
    return true;
}

// The two flags are handled apart: if master is gained but the buffer cannot be shown, master
// stays noted and a later call tries only the second step.
bool DrmRetakeScreen(ConsoleDrm *drm, ConsoleRestore *restore) {
    if (!restore->master) {
        if (drmSetMaster(drm->fd) != 0) return false;
        restore->master = true;
    }
    if (!restore->screenTaken) {
        if (!ShowOurBuffer(drm)) return false;
        restore->screenTaken = true;
    }
    return true;
}

// Of use only between DrmTakeScreen and DrmClose, while the memory is mapped.
ConsoleCanvas DrmCanvas(const ConsoleDrm &drm) {
    return {drm.memory, drm.pitch, drm.mode.hdisplay, drm.mode.vdisplay, ConsoleXrgb8888};
}

void DrmReportChange(ConsoleDrm *drm, const ConsoleDamage &damage) {
    if (!drm->reportChanges || damage.width <= 0 || damage.height <= 0) return;
    // The clip's second corner lies just outside the changed part: x 100 with width 640 gives 100
    // and 740.
    drmModeClip clip{static_cast<uint16_t>(damage.x), static_cast<uint16_t>(damage.y),
                     static_cast<uint16_t>(damage.x + damage.width),
                     static_cast<uint16_t>(damage.y + damage.height)};
    const int result = drmModeDirtyFB(drm->fd, drm->framebuffer, &clip, 1);
    // Drivers that show the buffer's writes at once have no such report.
    if (result == -ENOSYS || (result == -1 && errno == ENOSYS)) drm->reportChanges = false;
}

// Releases in the reverse order of making, with the descriptor last because the calls before it
// need it. Resetting to the defaults makes a second call do nothing. GiveBackScreen has to run
// earlier, while restore's drmFd is still open.
void DrmClose(ConsoleDrm *drm) {
    if (drm->memory) munmap(drm->memory, drm->size);
    if (drm->framebuffer) drmModeRmFB(drm->fd, drm->framebuffer);
    if (drm->handle) drmModeDestroyDumbBuffer(drm->fd, drm->handle);
    if (drm->fd >= 0) close(drm->fd);
    *drm = ConsoleDrm{};
}
