// System calls made again when a signal interrupts them.
#pragma once

#include <cerrno>

namespace extraction {

// What `call` returns, made again for as long as it fails with EINTR: a signal that came before
// the call did anything, such as a read or write of no byte yet.
template <typename system_call> auto retrying_if_interrupted(system_call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

} // namespace extraction
