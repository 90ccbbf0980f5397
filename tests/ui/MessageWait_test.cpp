#include "win32/MessageWait.h"

#include <gtest/gtest.h>

#include "win32/Handles.h"

namespace qlumen::win32 {
namespace {

constexpr UINT kSentToWaiter = WM_APP + 1;
constexpr UINT kPostedToWaiter = WM_APP + 2;

// A message-only window on the waiting thread that counts what it is sent.
struct Receiver {
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kSentToWaiter) {
            // The pointer is stored only after CreateWindowExA returns; messages sent during
            // creation carry other numbers and so never reach this line.
            ++*reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA));
            return 42;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    Receiver() {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "QlumenMessageWaitReceiver";
        // A second Receiver registers the same name again; that call fails and its window uses the
        // class already there.
        RegisterClassExA(&windowClass);
        window.reset(CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     windowClass.hInstance, nullptr));
        SetWindowLongPtrA(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
    }
    int received = 0;
    UniqueWindow window;
};

DWORD WINAPI sendTwice(void* window) {
    SendMessageA(static_cast<HWND>(window), kSentToWaiter, 0, 0);
    // The reply must travel back too: 42 gives exit code 0, while a failed send returns 0 and
    // gives 1.
    return SendMessageA(static_cast<HWND>(window), kSentToWaiter, 0, 0) == 42 ? 0 : 1;
}

UniqueHandle startSender(HWND window) {
    return UniqueHandle(CreateThread(nullptr, 0, sendTwice, window, 0, nullptr));
}

TEST(MessageWait, AnswersSentMessagesWhereAPlainWaitWouldNeverReturn) {
    Receiver receiver;
    ASSERT_TRUE(receiver.window);
    const UniqueHandle sender = startSender(receiver.window.get());
    ASSERT_TRUE(sender);
    // The sender blocks in its first send until this thread answers.
    EXPECT_EQ(WaitForSingleObject(sender.get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(receiver.received, 0);

    ASSERT_TRUE(waitDispatchingSent(sender.get(), 10000));
    EXPECT_EQ(receiver.received, 2);
    DWORD exitCode = 1;
    GetExitCodeThread(sender.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
}

// The waiting thread looked at its queue after the send arrived (as any
// GetQueueStatus does): the message is no longer new, yet still waits to
// be answered, and the wait must answer it rather than sleep past it.
TEST(MessageWait, AnswersASentMessageThatArrivedBeforeTheWaitBegan) {
    Receiver receiver;
    ASSERT_TRUE(receiver.window);
    const UniqueHandle sender = startSender(receiver.window.get());
    ASSERT_TRUE(sender);
    const ULONGLONG start = GetTickCount64();
    while (((GetQueueStatus(QS_SENDMESSAGE) >> 16) & QS_SENDMESSAGE) == 0 && GetTickCount64() - start < 10000) {
        Sleep(5);
    }
    ASSERT_EQ(receiver.received, 0);
    ASSERT_NE((GetQueueStatus(QS_SENDMESSAGE) >> 16) & QS_SENDMESSAGE, 0u) << "the send never arrived";
    EXPECT_TRUE(waitDispatchingSent(sender.get(), 3000)) << "the wait slept past the pending message";
    if (receiver.received < 2) {
        // Free the sender whatever happened: peeking answers the send.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        ASSERT_TRUE(waitDispatchingSent(sender.get(), 10000));
    }
    EXPECT_EQ(receiver.received, 2);
}

TEST(MessageWait, LeavesPostedMessagesForTheThreadsOwnLoop) {
    Receiver receiver;
    ASSERT_TRUE(PostMessageA(receiver.window.get(), kPostedToWaiter, 7, 0));
    const UniqueHandle sender = startSender(receiver.window.get());
    ASSERT_TRUE(waitDispatchingSent(sender.get(), 10000));
    // Checked before PeekMessageA, which itself dispatches pending sent messages and could hide a
    // wait that did not.
    EXPECT_EQ(receiver.received, 2);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, receiver.window.get(), kPostedToWaiter, kPostedToWaiter, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

TEST(MessageWait, ReportsWhichHandleWasSignalledOrATimeout) {
    struct Case {
        const char* name;
        int signalled;  // -1: none
        int expected;
    };
    const Case cases[] = {{"none", -1, -1}, {"first", 0, 0}, {"second", 1, 1}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const UniqueHandle first(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        const UniqueHandle second(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        const HANDLE handles[] = {first.get(), second.get()};
        if (test.signalled >= 0) {
            SetEvent(handles[test.signalled]);
        }
        EXPECT_EQ(waitAnyDispatchingSent(handles, 2, 50), test.expected);
    }
    // With no handles and a zero timeout the answer is the timeout value, not index 0.
    EXPECT_EQ(waitAnyDispatchingSent(nullptr, 0, 0), -1);
}

}  // namespace
}  // namespace qlumen::win32
