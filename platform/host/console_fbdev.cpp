/*
 * Maps the framebuffer device's memory and describes its visible part as a ConsoleCanvas.
 * FbdevOpen reads the present mode, has FormatOf turn it into a pixel format, checks that the
 * screen lies within the memory and only then maps it. It fills ConsoleFbdev at the very end, so a
 * failure leaves that untouched; FbdevClose undoes the mapping.
 */
#include "platform/host/console_fbdev.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr char DevicePath[] = "/dev/fb0";

// The pixel format of a true-colour or direct-colour mode; false for the
// palette modes, whose colours the kernel's console keeps.
bool FormatOf(const fb_var_screeninfo &var, const fb_fix_screeninfo &fix,
              ConsolePixelFormat *format) {
    if (fix.visual != FB_VISUAL_TRUECOLOR && fix.visual != FB_VISUAL_DIRECTCOLOR) return false;
    // A depth such as 15 has no whole number of bytes and is refused; 16, 24 and 32 give 2, 3 and
    // 4.
    if (var.bits_per_pixel % 8 != 0) return false;
    *format = {static_cast<uint8_t>(var.bits_per_pixel / 8), static_cast<uint8_t>(var.red.offset),
               static_cast<uint8_t>(var.red.length),         static_cast<uint8_t>(var.green.offset),
               static_cast<uint8_t>(var.green.length),       static_cast<uint8_t>(var.blue.offset),
               static_cast<uint8_t>(var.blue.length)};
    // The offsets are tested as the device gave them, since 256 would turn into 0 in a uint8_t.
    return var.red.offset < 32 && var.green.offset < 32 && var.blue.offset < 32 &&
           PixelFormatUsable(*format);
}

} // namespace

bool FbdevExists() {
    return access(DevicePath, F_OK) == 0;
}

bool FbdevOpen(ConsoleFbdev *fb, std::string *why) {
    const int fd = open(DevicePath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot open ") + DevicePath + ": " + strerror(errno);
        return false;
    }
    auto fail = [&](const std::string &reason) {
        close(fd);
        *why = reason;
        return false;
    };
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0)
        return fail(std::string("cannot read the mode of ") + DevicePath + ": " + strerror(errno));
    ConsolePixelFormat format{};
    if (!FormatOf(var, fix, &format))
        return fail(std::string(DevicePath) + " is in a mode of " +
                    std::to_string(var.bits_per_pixel) +
                    " bits a pixel with a palette; a mode of 16, 24 or 32 bits is needed");
    // The visible screen starts at the pan offset and must lie within the
    // memory the device maps.
    const uint64_t bytesPerPixel = format.bytesPerPixel;
    // Worked out in 64 bits so that large values cannot wrap past the check. With 4096 bytes a
    // line, 768 rows and yoffset 768, start is 3145728 and end 6291456, which 8 MiB of memory
    // holds.
    const uint64_t start = uint64_t{var.yoffset} * fix.line_length + var.xoffset * bytesPerPixel;
    const uint64_t end = start + uint64_t{var.yres} * fix.line_length;
    if (var.xres == 0 || var.yres == 0 || var.xres > 16384 || var.yres > 16384 ||
        uint64_t{var.xres} * bytesPerPixel > fix.line_length || end > fix.smem_len)
        return fail(std::string(DevicePath) + " reports a screen that does not fit its memory");
    // Mapped whole from offset 0, as mmap takes only page-aligned offsets; start is added to the
    // pointer afterwards.
    void *memory = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED)
        return fail(std::string("cannot map ") + DevicePath + ": " + strerror(errno));
    fb->fd = fd;
    fb->memory = static_cast<uint8_t *>(memory);
    fb->length = fix.smem_len;
    fb->canvas = {fb->memory + start, fix.line_length, static_cast<int>(var.xres),
                  static_cast<int>(var.yres), format};
    return true;
}

void FbdevClose(ConsoleFbdev *fb) {
    // Unmaps from memory, not canvas.pixels, which may lie further in.
    if (fb->memory) munmap(fb->memory, fb->length);
    if (fb->fd >= 0) close(fb->fd);
    *fb = ConsoleFbdev{};
}
