// Owned sample storage for the streaming side. Allocation never throws: a
// failed allocation leaves the buffer as it was and reports false, because
// the effect's operations have no way to report errors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace qlumen {

class SampleBuffer {
public:
    // Replaces the contents with `count` zeros; count 0 releases the storage.
    [[nodiscard]] bool allocate(std::size_t count) noexcept {
        if (count == 0) {
            release();
            return true;
        }
        std::unique_ptr<double[]> fresh(new (std::nothrow) double[count]());
        if (!fresh) return false;
        storage_ = std::move(fresh);
        length_ = count;
        return true;
    }

    void release() noexcept {
        storage_.reset();
        length_ = 0;
    }

    void clear() noexcept { std::fill_n(storage_.get(), length_, 0.0); }

    double* data() noexcept { return storage_.get(); }
    const double* data() const noexcept { return storage_.get(); }
    std::size_t size() const noexcept { return length_; }

private:
    std::unique_ptr<double[]> storage_;
    std::size_t length_ = 0;
};

}  // namespace qlumen
