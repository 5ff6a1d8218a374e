/*
 * Copies the old value before setenv can invalidate getenv's pointer; an empty optional records an
 * unset variable, which the destructor unsets again.
 */
#include "tests/support/scoped_setting.h"

#include <cstdlib>

ScopedSetting::ScopedSetting(const std::string &n, const char *value) : name(n) {
    if (const char *v = getenv(n.c_str())) old = v;
    if (value)
        setenv(n.c_str(), value, 1);
    else
        unsetenv(n.c_str());
}

ScopedSetting::~ScopedSetting() {
    if (old)
        setenv(name.c_str(), old->c_str(), 1);
    else
        unsetenv(name.c_str());
}
