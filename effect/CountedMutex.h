// A mutex that counts how often it was taken, so that a host's tests can
// show which of its paths lock and which do not. Counting costs one relaxed
// increment per acquisition; the lock itself is a plain std::mutex.
#pragma once

#include <atomic>
#include <mutex>

namespace qlumen {

class CountedMutex {
public:
    void lock() {
        mutex_.lock();
        acquisitions_.fetch_add(1, std::memory_order_relaxed);
    }
    void unlock() { mutex_.unlock(); }

    // [any thread] Times lock() has returned since construction.
    [[nodiscard]] unsigned long acquisitionCount() const noexcept {
        return acquisitions_.load(std::memory_order_relaxed);
    }

private:
    std::mutex mutex_;
    std::atomic<unsigned long> acquisitions_{0};
};

}  // namespace qlumen
