// Wait-free hand-over of whole values from one writer to one reader: a
// triple buffer. The writer fills its own slot completely and publishes it
// with a release exchange; the reader swaps in the newest slot with an
// acquire exchange. Neither side ever waits, and the reader never sees a
// slot the writer is filling.
#pragma once

#include <array>
#include <atomic>

namespace qlumen {

template <class T>
class CoefficientExchange {
public:
    explicit CoefficientExchange(const T& initial) : slots_{initial, initial, initial} {}

    // [writer] The slot to fill; only the writer touches it until publish().
    T& writeSlot() noexcept { return slots_[writeIndex_]; }

    // [writer] Makes the filled slot the newest value.
    void publish() noexcept {
        const unsigned previous = middle_.exchange(writeIndex_ | kFresh, std::memory_order_acq_rel);
        writeIndex_ = previous & kIndexMask;
    }

    // [reader] The newest published value; stays valid and unchanged until
    // the reader's next acquire().
    const T& acquire() noexcept {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) != 0) {
            const unsigned previous = middle_.exchange(readIndex_, std::memory_order_acq_rel);
            readIndex_ = previous & kIndexMask;
        }
        return slots_[readIndex_];
    }

    // [reader] The value the last acquire() handed out.
    const T& current() const noexcept { return slots_[readIndex_]; }

private:
    static constexpr unsigned kIndexMask = 3;
    static constexpr unsigned kFresh = 4;

    std::array<T, 3> slots_;
    unsigned writeIndex_ = 0;          // writer's own
    unsigned readIndex_ = 1;           // reader's own
    std::atomic<unsigned> middle_{2};  // the slot in between, and whether it is new
};

}  // namespace qlumen
