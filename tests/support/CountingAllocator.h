// Replaces the global operator new and delete of the test program that links
// it: every allocation, plain or nothrow, is counted, and allocations can be
// made to fail. Works beside the sanitizers, whose own operators the
// program's replacements take precedence over.
#pragma once

namespace qlumen::testing {

// Allocations made so far in this program, from any thread.
[[nodiscard]] long allocationCount() noexcept;

// While alive, every allocation fails (plain new throws, nothrow new
// answers null).
class FailingAllocations {
public:
    FailingAllocations() noexcept;
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace qlumen::testing
