// An open file descriptor, closed when its handle goes.
#pragma once

#include <unistd.h>
#include <utility>

namespace extraction {

class descriptor_handle {
public:
    explicit descriptor_handle(int descriptor = -1)
        : descriptor_(descriptor) {}
    ~descriptor_handle() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    descriptor_handle(descriptor_handle&& other) noexcept
        : descriptor_(other.release()) {}
    descriptor_handle& operator=(descriptor_handle&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }

    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

} // namespace extraction
