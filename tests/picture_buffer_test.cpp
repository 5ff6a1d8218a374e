// Picture memory: zero-filled, given back when its owner ends, and costing
// nothing for the pages no one writes, whatever size was asked for. Resident
// memory is read from /proc/self/statm, never timed.
#include "platform/memory/picture_buffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Resident memory of this process in KiB, or -1.
long ResidentKiB() {
    FILE *statm = fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    long size = 0, resident = -1;
    if (fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(statm);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// True when no page of [bytes, bytes + length) is mapped any more.
bool Unmapped(const void *bytes, size_t length) {
    const long page = sysconf(_SC_PAGESIZE);
    auto start = reinterpret_cast<uintptr_t>(bytes) & ~uintptr_t(page - 1);
    unsigned char residency[1];
    for (uintptr_t at = start; at < reinterpret_cast<uintptr_t>(bytes) + length; at += page)
        if (mincore(reinterpret_cast<void *>(at), size_t(page), residency) == 0 || errno != ENOMEM)
            return false;
    return true;
}

// The VmFlags line of the mapping that holds `address`, from
// /proc/self/smaps, or "" when none is found.
std::string MappingFlags(const void *address) {
    FILE *smaps = fopen("/proc/self/smaps", "r");
    if (!smaps) return "";
    const auto at = reinterpret_cast<uintptr_t>(address);
    char line[512];
    bool inside = false;
    std::string flags;
    while (fgets(line, sizeof line, smaps)) {
        unsigned long start = 0, end = 0;
        // A mapping's first line is its address range; its fields follow.
        if (sscanf(line, "%lx-%lx ", &start, &end) == 2)
            inside = start <= at && at < end;
        else if (inside && strncmp(line, "VmFlags:", 8) == 0)
            flags = line + 8;
    }
    fclose(smaps);
    return flags;
}

// Sizes on both sides of the switch from the heap to mappings of their own.
const size_t Sizes[] = {1,
                        4095,
                        MappedPictureBytes - 1,
                        MappedPictureBytes,
                        MappedPictureBytes + 1,
                        (size_t{2} << 20) + 3,
                        size_t{9} << 20};

TEST(PictureBuffer, NewPicturesAreZeroAndWritableToTheirLastByte) {
    for (size_t bytes : Sizes) {
        SCOPED_TRACE(bytes);
        PictureBuffer picture = NewPicture(bytes);
        ASSERT_NE(picture, nullptr);
        size_t nonzero = 0;
        for (size_t i = 0; i < bytes; ++i)
            nonzero += picture[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        picture[0] = 1;
        picture[bytes - 1] = 2;
        PictureBuffer uncleared = NewUnclearedPicture(bytes);
        ASSERT_NE(uncleared, nullptr);
        memset(uncleared.get(), 0x5A, bytes);
        EXPECT_EQ(uncleared[bytes - 1], 0x5A);
    }
    EXPECT_EQ(NewPicture(0), nullptr);
    EXPECT_EQ(NewUnclearedPicture(0), nullptr);
}

// Large pictures ask for huge pages: the first write to them is the cost of
// holding a picture, and huge pages cut it.
TEST(PictureBuffer, LargePicturesAskForHugePages) {
    PictureBuffer picture = NewPicture(size_t{8} << 20);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(picture.get()) % (size_t{2} << 20), 0u);
    const std::string flags = MappingFlags(picture.get());
    ASSERT_NE(flags, "") << "no mapping found in /proc/self/smaps";
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

TEST(PictureBuffer, MemoryGoesBackWhenTheOwnerEnds) {
    const size_t bytes = size_t{48} << 20;
    PictureBuffer picture = NewPicture(bytes);
    ASSERT_NE(picture, nullptr);
    const long before = ResidentKiB();
    memset(picture.get(), 0xC3, bytes);
    const long written = ResidentKiB();
    EXPECT_GE(written - before, 40 * 1024) << "the written picture is resident";
    const uint8_t *address = picture.get();
    picture.reset();
    EXPECT_LE(ResidentKiB(), written - 40 * 1024) << "and gone after its owner ends";
    EXPECT_TRUE(Unmapped(address, bytes));

    // Moved owners give it back once, from the last owner.
    PictureBuffer first = NewUnclearedPicture(bytes);
    ASSERT_NE(first, nullptr);
    address = first.get();
    PictureBuffer second = std::move(first);
    EXPECT_FALSE(Unmapped(address, bytes));
    second = nullptr;
    EXPECT_TRUE(Unmapped(address, bytes));
}

// A short file claiming a huge picture: the loader asks for all of it and
// writes a few rows. Only the rows written may become resident.
TEST(PictureBuffer, UnwrittenPagesCostNothing) {
    const size_t claimed = size_t{1} << 30;
    const long before = ResidentKiB();
    PictureBuffer picture = NewPicture(claimed);
    ASSERT_NE(picture, nullptr);
    memset(picture.get(), 7, 12000);                   // the first rows
    memset(picture.get() + claimed - 12000, 7, 12000); // the last (bottom-up formats)
    EXPECT_EQ(picture[claimed / 2], 0);                // a read commits nothing
    PictureBuffer uncleared = NewUnclearedPicture(claimed);
    ASSERT_NE(uncleared, nullptr);
    uncleared[0] = 1;
    // At most a huge page around each write, where the kernel gives them.
    EXPECT_LT(ResidentKiB() - before, 16 * 1024);
}

} // namespace
