/*
 * Counts the program's heap allocations and makes them fail on demand. The single-object throwing
 * new does the work; the array and nothrow forms end up in it, so the count and the failure switch
 * apply to them alike. Memory comes from malloc, and every delete form returns it with free.
 */
#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};
std::atomic<bool> failing{false};

}  // namespace

namespace qlumen::testing {

long allocationCount() noexcept {
    return allocations.load();
}

FailingAllocations::FailingAllocations() noexcept {
    failing = true;
}
FailingAllocations::~FailingAllocations() {
    failing = false;
}

}  // namespace qlumen::testing

void* operator new(std::size_t size) {
    // Tested before the increment, so a refused request leaves the count unchanged.
    if (failing.load(std::memory_order_relaxed)) throw std::bad_alloc();
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, so a zero-size request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}

// The replacements pair malloc with free; GCC, seeing free inlined where the
// built-in operator new's pointer arrives, cannot tell they are replaced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
