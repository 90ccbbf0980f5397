// Success or a one-line reason for failure. The tool reports every failure
// as a single line, so a reason is all a caller needs.
#pragma once

#include <string>
#include <utility>

namespace qlumen::cli {

class [[nodiscard]] Status {
public:
    static Status success() { return Status{}; }
    static Status failure(std::string reason) { return Status{std::move(reason), false}; }
    // The command line asked for something that does not exist or fit.
    static Status usageFailure(std::string reason) { return Status{std::move(reason), true}; }

    explicit operator bool() const noexcept { return reason_.empty(); }
    const std::string& reason() const noexcept { return reason_; }
    bool isUsageFailure() const noexcept { return usage_; }

private:
    Status() = default;
    Status(std::string reason, bool usage)
        : reason_(reason.empty() ? "unknown failure" : std::move(reason)), usage_(usage) {}
    std::string reason_;
    bool usage_ = false;
};

}  // namespace qlumen::cli
