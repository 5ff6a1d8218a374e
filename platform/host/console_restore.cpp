/*
 * Undoes what the display took, using flags to tell which requests are still due. Each flag is
 * cleared before its request goes out, so a repeated call skips it. The CRTC comes before master,
 * because setting it needs master.
 */
#include "platform/host/console_restore.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

int ConsoleIoctl(int fd, unsigned long request, void *argument) {
    return ioctl(fd, request, argument);
}

ConsoleRestore NewConsoleRestore(int (*control)(int, unsigned long, void *)) {
    ConsoleRestore r{};
    r.control = control;
    r.drmFd = -1;
    r.ttyFd = -1;
    r.savedKdMode = KD_TEXT;
    return r;
}

void GiveBackScreen(ConsoleRestore *r) {
    if (r->screenTaken) {
        r->screenTaken = false;
        // A CRTC that was off is switched off again: no connector then.
        r->savedCrtc.count_connectors = r->savedCrtc.fb_id != 0 ? 1 : 0;
        // Filled in only now, as the address must be that of the connector in the structure passed
        // here.
        r->savedCrtc.set_connectors_ptr = reinterpret_cast<uintptr_t>(&r->savedConnector);
        r->control(r->drmFd, DRM_IOCTL_MODE_SETCRTC, &r->savedCrtc);
    }
    if (r->master) {
        r->master = false;
        r->control(r->drmFd, DRM_IOCTL_DROP_MASTER, nullptr);
    }
}

void GiveBackConsole(ConsoleRestore *r) {
    GiveBackScreen(r);
    if (r->graphicsTaken) {
        r->graphicsTaken = false;
        r->control(r->ttyFd, KDSETMODE, reinterpret_cast<void *>(intptr_t{r->savedKdMode}));
    }
    if (r->switchingTaken) {
        r->switchingTaken = false;
        r->control(r->ttyFd, VT_SETMODE, &r->savedVtMode);
    }
}
