#include "platform/host/x11_bands.h"

#ifdef TESSALY_HAVE_X11

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

void DestroyImages(X11Bands *b) {
    for (XImage *&image : b->images) {
        if (!image) continue;
        image->data = nullptr; // the pixels are not Xlib's to free
        XDestroyImage(image);
        image = nullptr;
    }
}

// Both images in memory the server shares; false where it cannot (a server
// on another machine) or memory runs out.
bool MakeSharedImages(X11Bands *b) {
    const X11Library &x = *b->x;
    if (!x.haveShm || !x.XShmQueryExtension(b->display)) return false;
    for (XImage *&image : b->images) {
        image =
            x.XShmCreateImage(b->display, b->visual, 24, ZPixmap, nullptr, &b->shm,
                              static_cast<unsigned>(b->width), static_cast<unsigned>(b->height));
        if (!image) {
            DestroyImages(b);
            return false;
        }
    }
    const size_t bytes = size_t(b->images[0]->bytes_per_line) * b->height;
    b->shm.shmid = shmget(IPC_PRIVATE, 2 * bytes, IPC_CREAT | 0600);
    void *memory =
        b->shm.shmid < 0 ? reinterpret_cast<void *>(-1) : shmat(b->shm.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void *>(-1)) {
        if (b->shm.shmid >= 0) shmctl(b->shm.shmid, IPC_RMID, nullptr);
        DestroyImages(b);
        return false;
    }
    b->shm.shmaddr = static_cast<char *>(memory);
    b->shm.readOnly = True;
    b->images[0]->data = b->shm.shmaddr;
    b->images[1]->data = b->shm.shmaddr + bytes;
    const bool attached =
        X11Accepted(x, b->display, [b] { b->x->XShmAttach(b->display, &b->shm); });
    // Marked for removal now: it goes once both sides have let go, even if
    // the program is killed.
    shmctl(b->shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(memory);
        DestroyImages(b);
        return false;
    }
    b->shared = true;
    return true;
}

// Both images in the program's memory, sent through the connection.
bool MakeOwnImages(X11Bands *b) {
    b->own.assign(size_t(b->width) * b->height * 2, 0);
    for (int k = 0; k < 2; ++k) {
        char *pixels = reinterpret_cast<char *>(b->own.data() + size_t(k) * b->width * b->height);
        b->images[k] = b->x->XCreateImage(b->display, b->visual, 24, ZPixmap, 0, pixels,
                                          static_cast<unsigned>(b->width),
                                          static_cast<unsigned>(b->height), 32, b->width * 4);
        if (!b->images[k]) {
            DestroyImages(b);
            return false;
        }
        // The pixels are words in this machine's order; Xlib converts them
        // for a server whose order differs.
        b->images[k]->byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
    }
    return true;
}

} // namespace

bool X11ReadyBands(X11Bands *b, int width, int height) {
    if (b->images[0] && b->width == width && b->height == height) return true;
    X11ReleaseBands(b);
    if (width <= 0 || height <= 0) return false;
    b->width = width;
    b->height = height;
    if (!MakeSharedImages(b) && !MakeOwnImages(b)) return false;
    b->pitch = b->images[0]->bytes_per_line / 4;
    if (b->images[0]->bits_per_pixel != 32 || b->images[1]->bytes_per_line != b->pitch * 4) {
        X11ReleaseBands(b);
        return false;
    }
    return true;
}

uint32_t *X11BandRows(X11Bands *b, int x, int y, int rows) {
    if (b->rows > 0 && (x != b->left || y != b->top + b->rows || b->rows + rows > b->height))
        X11SendBand(b);
    if (b->rows == 0) {
        // The server may still be copying from this image: wait until it
        // has (and with it everything sent before).
        if (b->sending[b->current]) {
            b->x->XSync(b->display, False);
            b->sending[0] = b->sending[1] = false;
        }
        b->left = x;
        b->top = y;
    }
    uint32_t *pixels = reinterpret_cast<uint32_t *>(b->images[b->current]->data);
    uint32_t *at = pixels + int64_t{b->rows} * b->pitch;
    b->rows += rows;
    return at;
}

void X11SendBand(X11Bands *b) {
    if (b->rows > 0) {
        XImage *image = b->images[b->current];
        const unsigned width = static_cast<unsigned>(b->width);
        const unsigned rows = static_cast<unsigned>(b->rows);
        if (b->shared)
            b->x->XShmPutImage(b->display, b->window, b->gc, image, 0, 0, b->left, b->top, width,
                               rows, False);
        else
            b->x->XPutImage(b->display, b->window, b->gc, image, 0, 0, b->left, b->top, width,
                            rows);
        b->sending[b->current] = true;
        b->current ^= 1;
        b->rows = 0;
    }
    b->x->XFlush(b->display);
}

void X11ReleaseBands(X11Bands *b) {
    if (b->shared) {
        b->x->XShmDetach(b->display, &b->shm);
        b->x->XSync(b->display, False);
        shmdt(b->shm.shmaddr);
    }
    DestroyImages(b);
    b->shm = XShmSegmentInfo{};
    b->shared = false;
    b->own.clear();
    b->sending[0] = b->sending[1] = false;
    b->width = b->height = b->pitch = 0;
    b->current = b->rows = 0;
}

#endif
