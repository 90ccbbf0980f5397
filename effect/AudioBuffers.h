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
    storage = std::move(fresh);
    length = count;
    return true;
  }

  void release() noexcept {
    storage.reset();
    length = 0;
  }

  void clear() noexcept { std::fill_n(storage.get(), length, 0.0); }

  double* data() noexcept { return storage.get(); }
  const double* data() const noexcept { return storage.get(); }
  std::size_t size() const noexcept { return length; }

 private:
  std::unique_ptr<double[]> storage;
  std::size_t length = 0;
};

}  // namespace qlumen
