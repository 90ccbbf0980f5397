// run() is hard real-time: it allocates nothing, takes no lock and makes no
// system call, whatever the host does between runs (control changes,
// glides, bypass, buffers longer than the instance's chunk, in place).
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "Lv2TestSupport.h"
#include "tests/support/CountingAllocator.h"

namespace qlumen::lv2test {
namespace {

constexpr int kRate = 48000;
constexpr std::uint32_t kLongest = 3 * lv2::EnhancerPlugin::kChunkFrames + 100;

// Everything a host may do between runs, one after another.
void hostSession(Instance& instance) {
    constexpr std::uint32_t lengths[] = {1, 64, 256, 1024, lv2::EnhancerPlugin::kChunkFrames + 1, kLongest, 17};
    int step = 0;
    for (const std::uint32_t frames : lengths) {
        for (int repeat = 0; repeat < 4; ++repeat, ++step) {
            switch (step % 6) {
                case 0:
                    instance.control(lv2::kPortBoost) = static_cast<float>((step % 5) * 4 - 8);
                    break;
                case 1:
                    instance.control(lv2::kPortEnabled) = static_cast<float>(step % 2);
                    break;
                case 2:
                    instance.control(lv2::kPortWidth) = static_cast<float>(step * 7 % 200 - 100);
                    break;
                case 3:
                    instance.control(lv2::kPortMode) = static_cast<float>(step % 2);
                    break;
                case 4:
                    instance.control(lv2::kPortEq) = static_cast<float>(step * 13 % 200 - 100);
                    break;
                default:
                    break;
            }
            instance.run(frames);
        }
    }
}

class RealTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(instance_.plugin(), nullptr);
        programmeSignal(kRate, static_cast<int>(kLongest), instance_.inLeft(), instance_.inRight());
    }
    Instance instance_{kRate, kLongest};
};

TEST_F(RealTime, RunAllocatesNothing) {
    const long before = testing::allocationCount();
    hostSession(instance_);
    EXPECT_EQ(testing::allocationCount(), before);
}

// An uncontended lock makes no system call, so the strict mode below cannot
// see one: the effect's control lock counts its acquisitions instead. The
// session changes every control, so run() designs coefficients many times.
TEST_F(RealTime, RunTakesNoLock) {
    const unsigned designsBefore = instance_.designCount();
    const unsigned long locksBefore = instance_.controlLockCount();
    hostSession(instance_);
    const unsigned long locksAfter = instance_.controlLockCount();
    EXPECT_GT(instance_.designCount(), designsBefore + 20) << "the session must make run() design";
    EXPECT_EQ(locksAfter, locksBefore) << "run() took the effect's control lock";
}

// In a child under seccomp's strict mode every system call but read,
// write, exit and sigreturn kills the process: a run() that locks
// contended, allocates from the system, logs or sleeps cannot pass.
TEST_F(RealTime, RunMakesNoSystemCall) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer runs a thread of its own in the child, which the
    // strict mode (a per-thread filter) does not cover and which keeps the
    // child alive after its exit.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    hostSession(instance_);  // the same paths once before, as a running host has
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) syscall(SYS_exit, 2);
        hostSession(instance_);
        syscall(SYS_exit, 0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the child did not end within a minute";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(WIFSIGNALED(status)) << "run() made a system call (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "could not enter seccomp's strict mode";
}

}  // namespace
}  // namespace qlumen::lv2test
