#include "platform/host/x11_bands.h"

#ifdef TESSALY_HAVE_X11

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Set by the error handler while the server attaches shared memory: Xlib
// reports a refusal through a handler that receives no context of ours.
bool AttachRefused = false;

int NoteRefusal(Display *, XErrorEvent *) {
    AttachRefused = true;
    return 0;
}

// An image whose memory the server shares; null where it cannot (a server
// on another machine) or memory runs out.
XImage *SharedImage(const X11Bands &b, XShmSegmentInfo *shm) {
    const X11Library &x = *b.x;
    if (!x.haveShm || !x.XShmQueryExtension(b.display)) return nullptr;
    XImage *image =
        x.XShmCreateImage(b.display, b.visual, 24, ZPixmap, nullptr, shm,
                          static_cast<unsigned>(b.width), static_cast<unsigned>(b.height));
    if (!image) return nullptr;
    shm->shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * b.height, IPC_CREAT | 0600);
    void *memory = shm->shmid < 0 ? reinterpret_cast<void *>(-1) : shmat(shm->shmid, nullptr, 0);
    if (memory == reinterpret_cast<void *>(-1)) {
        if (shm->shmid >= 0) shmctl(shm->shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    shm->shmaddr = image->data = static_cast<char *>(memory);
    shm->readOnly = True;
    x.XSync(b.display, False);
    AttachRefused = false;
    auto previous = x.XSetErrorHandler(NoteRefusal);
    x.XShmAttach(b.display, shm);
    x.XSync(b.display, False);
    x.XSetErrorHandler(previous);
    // Marked for removal now: it goes once both sides have let go, even if
    // the program is killed.
    shmctl(shm->shmid, IPC_RMID, nullptr);
    if (AttachRefused) {
        shmdt(memory);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

bool MakeImage(const X11Bands &b, X11BandImage *i) {
    i->image = SharedImage(b, &i->shm);
    i->shared = i->image != nullptr;
    if (!i->image) {
        i->own.assign(size_t(b.width) * b.height, 0);
        i->image = b.x->XCreateImage(
            b.display, b.visual, 24, ZPixmap, 0, reinterpret_cast<char *>(i->own.data()),
            static_cast<unsigned>(b.width), static_cast<unsigned>(b.height), 32, b.width * 4);
        if (!i->image) return false;
        // The pixels are words in this machine's order; Xlib converts them
        // for a server whose order differs.
        i->image->byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
    }
    return i->image->bits_per_pixel == 32;
}

void ReleaseImage(const X11Bands &b, X11BandImage *i) {
    if (!i->image) return;
    if (i->shared) {
        b.x->XShmDetach(b.display, &i->shm);
        b.x->XSync(b.display, False);
        shmdt(i->shm.shmaddr);
    }
    i->image->data = nullptr; // the pixels are not Xlib's to free
    XDestroyImage(i->image);
    *i = X11BandImage{};
}

} // namespace

bool X11ReadyBands(X11Bands *b, int width, int height) {
    if (b->images[0].image && b->width == width && b->height == height) return true;
    X11ReleaseBands(b);
    if (width <= 0 || height <= 0) return false;
    b->width = width;
    b->height = height;
    bool made = true;
    for (X11BandImage &i : b->images)
        made = made && MakeImage(*b, &i);
    if (!made) {
        X11ReleaseBands(b);
        return false;
    }
    // Both the same kind, so one pitch serves.
    b->pitch = b->images[0].image->bytes_per_line / 4;
    if (b->images[1].image->bytes_per_line / 4 != b->pitch) {
        X11ReleaseBands(b);
        return false;
    }
    return true;
}

uint32_t *X11BandRows(X11Bands *b, int x, int y, int rows) {
    if (b->rows > 0 && (x != b->left || y != b->top + b->rows || b->rows + rows > b->height))
        X11SendBand(b);
    if (b->rows == 0) {
        X11BandImage &i = b->images[b->current];
        // The server may still be copying from this image: wait until it
        // has (and with it everything sent before).
        if (i.sending) {
            b->x->XSync(b->display, False);
            for (X11BandImage &any : b->images)
                any.sending = false;
        }
        b->left = x;
        b->top = y;
    }
    uint32_t *pixels = reinterpret_cast<uint32_t *>(b->images[b->current].image->data);
    uint32_t *at = pixels + int64_t{b->rows} * b->pitch;
    b->rows += rows;
    return at;
}

void X11SendBand(X11Bands *b) {
    if (b->rows > 0) {
        X11BandImage &i = b->images[b->current];
        const unsigned width = static_cast<unsigned>(b->width);
        const unsigned rows = static_cast<unsigned>(b->rows);
        if (i.shared)
            b->x->XShmPutImage(b->display, b->window, b->gc, i.image, 0, 0, b->left, b->top, width,
                               rows, False);
        else
            b->x->XPutImage(b->display, b->window, b->gc, i.image, 0, 0, b->left, b->top, width,
                            rows);
        i.sending = true;
        b->current ^= 1;
        b->rows = 0;
    }
    b->x->XFlush(b->display);
}

void X11ReleaseBands(X11Bands *b) {
    for (X11BandImage &i : b->images)
        ReleaseImage(*b, &i);
    b->width = b->height = b->pitch = 0;
    b->current = b->rows = 0;
}

#endif
