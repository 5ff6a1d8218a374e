// The program's place on the system: what an install puts where, that the
// installed viewer runs, and that the manual pages and the desktop entry are
// well formed and the entry's icon is the program's own.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

TEST(Install, PutsTheProgramsManualPagesDesktopEntryAndIcon) {
    std::string prefix = TempPath("prefix");
    ASSERT_EQ(
        RunCommand("cmake --install " TESSALY_BUILD_DIR " --prefix " + prefix + " >/dev/null 2>&1"),
        0);
    std::string listing;
    RunCommand("cd " + prefix + " && find . -type f | sort", &listing);
    EXPECT_EQ(listing, "./bin/tessaly\n"
                       "./bin/tessaly-topnm\n"
                       "./share/applications/tessaly.desktop\n"
                       "./share/icons/hicolor/scalable/apps/tessaly.svg\n"
                       "./share/man/man1/tessaly-topnm.1\n"
                       "./share/man/man1/tessaly.1\n");
}

// Installed away from the build tree, the viewer still finds everything it
// loads: a picture is shown (in the scripted display) as from the build.
TEST(Install, TheInstalledViewerShowsAPicture) {
    std::string prefix = TempPath("prefix");
    ASSERT_EQ(
        RunCommand("cmake --install " TESSALY_BUILD_DIR " --prefix " + prefix + " >/dev/null 2>&1"),
        0);
    std::vector<std::string> shots;
    for (const std::string &program : {prefix + "/bin/tessaly", std::string(TESSALY_BINARY)}) {
        shots.push_back(TempPath("shot.ppm"));
        EXPECT_EQ(RunCommand("env TESSALY_DISPLAY=none TESSALY_KEYS=shot:" + shots.back() + " " +
                             program + " " TESSALY_SOURCE_DIR "/samples/wheel.tga </dev/null"),
                  0)
            << program;
    }
    const std::vector<uint8_t> installed = ReadFileBytes(shots[0]);
    EXPECT_GT(installed.size(), 640u * 480 * 3);
    EXPECT_EQ(installed, ReadFileBytes(shots[1]));
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
    REQUIRE_OR_SKIP(HaveTool("groff"), "groff is not installed");
    for (const char *page : {"tessaly.1", "tessaly-topnm.1"}) {
        std::string out;
        int status = RunCommand("groff -ww -man -Tutf8 " TESSALY_SOURCE_DIR "/man/" +
                                    std::string(page) + " 2>&1 >/dev/null",
                                &out);
        EXPECT_EQ(status, 0) << page;
        EXPECT_EQ(out, "") << page;
    }
}

TEST(Install, DesktopEntryValidates) {
    REQUIRE_OR_SKIP(HaveTool("desktop-file-validate"), "desktop-file-utils is not installed");
    std::string out;
    EXPECT_EQ(
        RunCommand("desktop-file-validate " TESSALY_SOURCE_DIR "/share/tessaly.desktop 2>&1", &out),
        0);
    EXPECT_EQ(out, "");

    // The icon the entry names is the scalable one the install puts into the theme.
    std::vector<uint8_t> entry = ReadFileBytes(TESSALY_SOURCE_DIR "/share/tessaly.desktop");
    std::string text(entry.begin(), entry.end());
    size_t at = text.find("\nIcon=");
    ASSERT_NE(at, std::string::npos);
    std::string name = text.substr(at + 6, text.find('\n', at + 1) - at - 6);
    std::vector<uint8_t> icon =
        ReadFileBytes(TESSALY_SOURCE_DIR "/share/icons/hicolor/scalable/apps/" + name + ".svg");
    EXPECT_NE(std::string(icon.begin(), icon.end()).find("<svg"), std::string::npos) << name;
}

TEST(Install, VersionAndHelpFlags) {
    std::string out;
    EXPECT_EQ(RunCommand(TESSALY_BINARY " --version", &out), 0);
    EXPECT_EQ(out.rfind("tessaly ", 0), 0u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    out.clear();
    EXPECT_EQ(RunCommand(TESSALY_BINARY " -h </dev/null", &out), 0);
    EXPECT_NE(out.find("Syntax: Tessaly filename [maxresolution]"), std::string::npos);
}

} // namespace
