#include "tools/qlumen/InterruptCleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace qlumen::cli {
namespace {

// Enough for a batch on every core of a large machine.
constexpr int kSlots = 256;
constexpr std::size_t kPathCapacity = 4096;

// A slot is free, being written or holds a complete path. The handler only
// reads slots that hold a complete path, with lock-free atomics and
// async-signal-safe calls.
enum SlotState : int { kFree, kWriting, kReady };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathCapacity];
};

Slot slots[kSlots];
std::atomic<bool> progressLineOpen{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The signals that end the process by default and that a user or a pipeline
// sends: each leaves no temporary file behind.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

extern "C" void removeTemporariesAndExit(int signalNumber) {
    const int savedErrno = errno;
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kReady) unlink(slot.path);
    if (progressLineOpen.load(std::memory_order_acquire) && signalNumber != SIGPIPE) {
        static const char kNewline[] = "\n";
        [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kNewline, 1);
    }
    errno = savedErrno;
    // The default action then ends the process with the signal's status.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    raise(signalNumber);
}

// Installed once, before the first temporary file exists. A signal the
// process was started with ignored (nohup, a shell's background job) stays
// ignored.
void installHandlers() noexcept {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int signalNumber : kSignals) {
            struct sigaction previous {};
            if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = &removeTemporariesAndExit;
            sigfillset(&action.sa_mask);
            sigaction(signalNumber, &action, nullptr);
        }
    });
}

}  // namespace

int registerTemporary(const char* path) noexcept {
    const std::size_t length = std::strlen(path);
    if (length >= kPathCapacity) return -1;
    installHandlers();
    for (int index = 0; index < kSlots; ++index) {
        int expected = kFree;
        if (!slots[index].state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) continue;
        std::memcpy(slots[index].path, path, length + 1);
        slots[index].state.store(kReady, std::memory_order_release);
        return index;
    }
    return -1;
}

void unregisterTemporary(int slot) noexcept {
    if (slot < 0 || slot >= kSlots) return;
    slots[slot].state.store(kFree, std::memory_order_release);
}

void setProgressLineOpen(bool open) noexcept {
    installHandlers();
    progressLineOpen.store(open, std::memory_order_release);
}

}  // namespace qlumen::cli
