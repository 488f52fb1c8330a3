// The Windows window layer on a real (hidden) GLFW window under the system's
// own message dispatch: the composition messages reach the frame in order
// through the subclassed window procedure, and GLFW's procedure behind it
// still gets every message; maximise and restore change the window's real
// place and size, which the frame's facts then show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <imm.h>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "window/glfw_window_port.hpp"
#include "window/placement_rules.hpp"

namespace tovik::ui {
namespace {

std::u32string g_typed;

void remember_char(GLFWwindow*, unsigned int c) { g_typed.push_back(static_cast<char32_t>(c)); }

// GLFW is started once for the whole program and left running to its end:
// ending it unloads the libraries it loaded at its start while threads that
// wine started for them can still be running in them, which crashed the
// program now and then in the next test.
void start_glfw_once() {
    static const bool started = glfwInit() == GLFW_TRUE;
    ASSERT_TRUE(started);
}

std::vector<ImeInputEvent::Kind> kinds(const std::vector<ImeInputEvent>& events) {
    std::vector<ImeInputEvent::Kind> out;
    for (const ImeInputEvent& e : events) out.push_back(e.kind);
    return out;
}

TEST(NativeWindow, CompositionMessagesReachTheFrameInOrderAndGlfwStillGetsItsMessages) {
    start_glfw_once();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(320, 200, "tovik-test", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        GlfwWindowPort port(window);
        // A callback set before the port's hooks is chained behind them.
        g_typed.clear();
        glfwSetCharCallback(window, remember_char);
        port.install_input_hooks();
        HWND hwnd = glfwGetWin32Window(window);

        SendMessageW(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
        SendMessageW(hwnd, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
        SendMessageW(hwnd, WM_IME_COMPOSITION, 0, GCS_RESULTSTR | GCS_COMPSTR);
        SendMessageW(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
        SendMessageW(hwnd, WM_CHAR, L'x', 0);
        port.begin_frame();

        using K = ImeInputEvent::Kind;
        EXPECT_EQ(kinds(port.ime_events()), (std::vector<K>{K::Start, K::Preedit, K::Commit, K::Preedit, K::End}));
        EXPECT_TRUE(port.had_input());
        EXPECT_EQ(g_typed, U"x");

        // Each frame gets only what arrived since the one before.
        port.begin_frame();
        EXPECT_TRUE(port.ime_events().empty());
        EXPECT_FALSE(port.had_input());
    }
    // With the port gone, messages still pass through to GLFW and nothing
    // is recorded any more.
    SendMessageW(glfwGetWin32Window(window), WM_CHAR, L'y', 0);
    SendMessageW(glfwGetWin32Window(window), WM_IME_STARTCOMPOSITION, 0, 0);
    EXPECT_EQ(g_typed, U"xy");
    glfwDestroyWindow(window);
}

ScreenRect rect_of(RECT r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; }

// The window's client area on the screen, as GLFW reports it to the frame.
ScreenRect client_of(GLFWwindow* window) {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    return ScreenRect{x, y, x + w, y + h};
}

TEST(NativeWindow, MaximiseCoversTheWorkAreaAndRestoreGoesBackWhileTheFactsFollow) {
    start_glfw_once();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(640, 400, "tovik-test", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HWND hwnd = glfwGetWin32Window(window);
    constexpr ScreenRect kPlace{100, 80, 740, 480};
    SetWindowPos(hwnd, nullptr, 100, 80, 640, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
    const ScreenRect work = rect_of(monitor.rcWork);
    {
        GlfwWindowPort port(window);
        // The command is carried out at the end of one frame and seen by
        // the next, as in the program's frame loop.
        const auto frame_after = [&port](WindowCommand command) {
            port.send(std::move(command));
            port.end_frame();
            port.begin_frame();
        };
        ASSERT_EQ(client_of(window), kPlace);
        ASSERT_FALSE(port.facts().maximized);

        frame_after(window_command::SetMaximized{true});
        EXPECT_TRUE(port.facts().maximized);
        EXPECT_EQ(client_of(window), work);
        // Placed by the program, not maximised by the system: wine leaves
        // the system's maximise to an X window manager, which may not run.
        EXPECT_FALSE(IsZoomed(hwnd));
        int fb_w = 0;
        int fb_h = 0;
        glfwGetFramebufferSize(window, &fb_w, &fb_h);
        EXPECT_EQ(fb_w, work.right - work.left);
        EXPECT_EQ(fb_h, work.bottom - work.top);

        frame_after(window_command::SetMaximized{false});
        EXPECT_FALSE(port.facts().maximized);
        EXPECT_EQ(client_of(window), kPlace);

        // Moved off the work area while maximised, it is maximised no more,
        // and a restore leaves it where it was moved.
        frame_after(window_command::SetMaximized{true});
        ASSERT_TRUE(port.facts().maximized);
        SetWindowPos(hwnd, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        port.begin_frame();
        EXPECT_FALSE(port.facts().maximized);
        frame_after(window_command::SetMaximized{false});
        EXPECT_EQ(client_of(window), (ScreenRect{20, 30, 20 + work.right - work.left, 30 + work.bottom - work.top}));
    }
    glfwDestroyWindow(window);
}

}  // namespace
}  // namespace tovik::ui
