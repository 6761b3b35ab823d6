// The calling thread's stack bounds, from pthread, cached per thread.
#include "QRStackGuard.h"
#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace {

struct StackBounds {
    std::uintptr_t low = 0;  // lowest usable address (stacks grow down)
    std::size_t reserve = 0; // what must stay free below the caller
};

StackBounds readBounds()
{
    StackBounds bounds;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return bounds;
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0 && size > 0) {
        bounds.low = reinterpret_cast<std::uintptr_t>(address);
        // A quarter of the stack, between 128 KiB and 2 MiB: the deepest statement below the check
        // (a command, its display line and error report, the sanitizers' frames) fits in that.
        constexpr std::size_t least = 128 * 1024, most = 2 * 1024 * 1024;
        bounds.reserve = size / 4 < least ? least : (size / 4 > most ? most : size / 4);
        if (bounds.reserve > size / 2) // a tiny stack still runs what fits in its first half
            bounds.reserve = size / 2;
    }
    pthread_attr_destroy(&attr);
    return bounds;
}

} // namespace

bool QRStackGuard::nearLimit()
{
    thread_local const StackBounds bounds = readBounds();
    if (bounds.low == 0)
        return false;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here < bounds.low + bounds.reserve;
}
