#include "front_end/front_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef __linux__
bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt's platform is given by QT_QPA_PLATFORM or by "-platform NAME" (Qt also reads "--platform").
bool platform_given(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return is_set("QT_QPA_PLATFORM");
}
#endif

} // namespace

int main(int argc, char** argv) {
#ifdef __linux__
    // Started from a terminal outside any desktop session, Qt would speak of platform plugins,
    // suggest reinstalling and abort; the user reads only what went wrong and what to do. A
    // platform given by hand, such as offscreen, may need no display.
    if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !platform_given(argc, argv)) {
        std::fputs("no display: start Sentrova from a desktop session\n", stderr);
        return 1;
    }
#endif
    return front_end::main(argc, argv);
}
