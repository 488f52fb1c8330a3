// The Windows window layer on a real (hidden) GLFW window under the system's
// own message dispatch: the composition messages reach the frame in order
// through the subclassed window procedure, and GLFW's procedure behind it
// still gets every message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <imm.h>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "window/glfw_window_port.hpp"

namespace tovik::ui {
namespace {

std::u32string g_typed;

void remember_char(GLFWwindow*, unsigned int c) { g_typed.push_back(static_cast<char32_t>(c)); }

std::vector<ImeInputEvent::Kind> kinds(const std::vector<ImeInputEvent>& events) {
    std::vector<ImeInputEvent::Kind> out;
    for (const ImeInputEvent& e : events) out.push_back(e.kind);
    return out;
}

TEST(NativeWindow, CompositionMessagesReachTheFrameInOrderAndGlfwStillGetsItsMessages) {
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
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
    glfwTerminate();
}

}  // namespace
}  // namespace tovik::ui
