#pragma once
// One owned handle of the Win32 layer, closed on every way out.

#include <windows.h>

namespace tovik::platform::win32 {

// INVALID_HANDLE_VALUE and null both mean "none".
struct OwnedHandle {
    HANDLE h = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : h(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }
    bool valid() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) CloseHandle(h);
        h = nullptr;
    }
    HANDLE release() {
        HANDLE out = h;
        h = nullptr;
        return out;
    }
};

}  // namespace tovik::platform::win32
