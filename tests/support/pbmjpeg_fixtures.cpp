#include "tests/support/pbmjpeg_fixtures.h"

#include <cstdlib>

void ReleasePicture(PicInfo *info) {
    info->pixels.reset();
    info->comment.reset();
}

std::string MakeFile(const std::string &command, const std::string &name) {
    std::string path = TempPath(name);
    if (RunCommand("(" + command + ") > '" + path + "' 2>/dev/null") != 0) return "";
    return path;
}
