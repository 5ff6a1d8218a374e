// The console display's road through the kernel's display controller
// (KMS): one dumb buffer in a screen mode of the connected monitor, shown
// on the CRTC that drives it, with the changed part reported after each
// redraw (drivers that show a buffer's writes at once answer ENOSYS).
#pragma once

#include <cstdint>
#include <string>
#include <xf86drmMode.h>

#include "platform/host/console_canvas.h"
#include "platform/host/console_restore.h"

struct ConsoleDrm {
    int fd = -1;
    std::string path;
    uint32_t connector = 0, crtc = 0;
    drmModeModeInfo mode{}; // the screen mode shown while a picture is up
    drm_mode_crtc saved{};  // the CRTC as the console had it
    uint32_t handle = 0, framebuffer = 0;
    uint32_t pitch = 0;
    uint64_t size = 0;
    uint8_t *memory = nullptr;
    bool reportChanges = true; // false once the driver says it needs no reports
};

// Whether any display controller device exists here.
bool DrmDeviceExists();

// Opens the first display controller with a connected monitor that this
// process may drive (it could be DRM master; it lets go until the screen is
// taken), and chooses the screen mode for a card whose largest mode is
// needWidth x needHeight. False, with the reason in *why and nothing open,
// otherwise.
bool DrmOpen(ConsoleDrm *drm, int needWidth, int needHeight, std::string *why);

// Becomes DRM master again, makes the dumb buffer, maps it and shows it on
// the CRTC, noting in restore what to give back; false with the reason.
bool DrmTakeScreen(ConsoleDrm *drm, ConsoleRestore *restore, std::string *why);

// After a switch back to the program's console: DRM master again and the
// buffer on the CRTC. False while another program keeps master.
bool DrmRetakeScreen(ConsoleDrm *drm, ConsoleRestore *restore);

ConsoleCanvas DrmCanvas(const ConsoleDrm &drm);

// Tells the driver which part of the buffer changed.
void DrmReportChange(ConsoleDrm *drm, const ConsoleDamage &damage);

// Frees the buffer and closes the device (the screen given back first).
void DrmClose(ConsoleDrm *drm);
