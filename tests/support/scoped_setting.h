// An environment setting changed for the life of an object and put back
// afterwards, for tests of the settings the programs read.
#pragma once

#include <optional>
#include <string>

struct ScopedSetting {
    std::string name;
    std::optional<std::string> old;
    // A null value unsets the setting.
    ScopedSetting(const std::string &name, const char *value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting &) = delete;
    ScopedSetting &operator=(const ScopedSetting &) = delete;
};
