// Fuzz target: the converter's whole path, through its own main: the one
// look at the file, the load, the messages and the netpbm output. Standard
// output is a memory file and standard error a memory stream; after each
// run both are checked: a converted picture is one netpbm image of exactly
// the size its header gives, and the text for the terminal holds no control
// character but the line end and no byte that is not well-formed UTF-8.
//
// The converter's source is compiled into the target with its main renamed
// and its standard error replaced, so that nothing of it changes for the
// fuzzer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {
FILE *ConverterMessages = nullptr;
}

#undef stderr
#define stderr ConverterMessages
#define main ConverterMain
#include "tools/topnm.cpp"
#undef main
#undef stderr

namespace {

int OutputFile = -1;

// Length of the well-formed UTF-8 sequence (no C1 control) at text[at], or 0.
size_t Utf8Length(const uint8_t *text, size_t size, size_t at) {
    const uint8_t lead = text[at];
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || at + length > size) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((text[at + i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text[at + i] & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F))
        return 0;
    return length;
}

void CheckTerminalText(const uint8_t *text, size_t size) {
    for (size_t at = 0; at < size;) {
        const uint8_t byte = text[at];
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            ++at;
            continue;
        }
        const size_t length = byte >= 0x80 ? Utf8Length(text, size, at) : 0;
        if (length == 0) abort(); // a control character or a broken sequence reaches the terminal
        at += length;
    }
}

// Reads a decimal number and the one whitespace byte after it.
bool ReadNumber(const uint8_t *&p, const uint8_t *end, uint64_t *value) {
    *value = 0;
    const uint8_t *start = p;
    while (p < end && *p >= '0' && *p <= '9' && p - start < 12)
        *value = *value * 10 + static_cast<uint64_t>(*p++ - '0');
    if (p == start || p == end || (*p != ' ' && *p != '\n')) return false;
    ++p;
    return true;
}

bool ReadWord(const uint8_t *&p, const uint8_t *end, const char *word) {
    const size_t length = strlen(word);
    if (static_cast<size_t>(end - p) < length || memcmp(p, word, length) != 0) return false;
    p += length;
    return true;
}

// The one image written, of `size` bytes, from the first bytes of it in
// head: its header, then exactly the bytes the header announces.
void CheckImage(const uint8_t *head, size_t headLength, uint64_t size) {
    const uint8_t *p = head, *end = head + headLength;
    uint64_t width = 0, height = 0, maxval = 255, bytesPerRow = 0;
    if (ReadWord(p, end, "P7\nWIDTH ")) {
        if (!ReadNumber(p, end, &width) || !ReadWord(p, end, "HEIGHT ") ||
            !ReadNumber(p, end, &height) ||
            !ReadWord(p, end, "DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"))
            abort();
        bytesPerRow = 3 * width;
    } else {
        if (headLength < 3 || head[0] != 'P' || head[2] != '\n') abort();
        const uint8_t kind = head[1];
        p += 3;
        if (!ReadNumber(p, end, &width) || !ReadNumber(p, end, &height)) abort();
        if (kind == '4') {
            bytesPerRow = (width + 7) / 8;
        } else if (kind == '5' || kind == '6') {
            if (!ReadNumber(p, end, &maxval) || maxval != 255) abort();
            bytesPerRow = kind == '5' ? width : 3 * width;
        } else {
            abort();
        }
    }
    if (width == 0 || height == 0) abort();
    if (size - static_cast<uint64_t>(p - head) != bytesPerRow * height) abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::Setup();
    // Standard output is a memory file for the whole run: what the converter
    // writes there is read back after each input.
    OutputFile = memfd_create("tessaly-fuzz-output", 0);
    if (OutputFile < 0 || dup2(OutputFile, STDOUT_FILENO) < 0) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = fuzz::MemoryFile(data, size);
    if (!path) return 0;
    // Written over from the start: what lies past the new end is left, so
    // that the memory file's pages are not made anew for every input.
    if (lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) return 0;
    char *messages = nullptr;
    size_t messagesSize = 0;
    ConverterMessages = open_memstream(&messages, &messagesSize);
    if (!ConverterMessages) return 0;

    // Inputs of odd length are written as PAM, so that both forms of output
    // are reached.
    char program[] = "tessaly-topnm", pam[] = "--pam";
    char *name = const_cast<char *>(path);
    char *withPam[] = {program, pam, name, nullptr};
    char *plain[] = {program, name, nullptr};
    const int status = size % 2 ? ConverterMain(3, withPam) : ConverterMain(2, plain);

    fclose(ConverterMessages);
    ConverterMessages = nullptr;
    CheckTerminalText(reinterpret_cast<const uint8_t *>(messages), messagesSize);
    const off_t written = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    // A picture converted, whole or damaged, is one whole image; a file
    // refused writes nothing and says why.
    if (written > 0) {
        uint8_t head[128];
        const ssize_t headLength = pread(STDOUT_FILENO, head, std::min<off_t>(written, 128), 0);
        if (headLength <= 0) abort();
        CheckImage(head, static_cast<size_t>(headLength), static_cast<uint64_t>(written));
    } else if (status == 0) {
        abort(); // success without a picture
    }
    if (status != 0 && messagesSize == 0) abort(); // a failure without a word on standard error
    free(messages);
    return 0;
}
