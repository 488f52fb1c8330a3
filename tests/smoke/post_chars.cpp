// Types text into the program's window from another process the way the
// system hands over typed text: one WM_CHAR per UTF-16 code unit, posted to
// the window's queue, so that a character above U+FFFF arrives as its two
// surrogate halves, one message each.
//
//   post_chars.exe WINDOW_TITLE < TEXT      (TEXT in UTF-8, read as bytes)
//
// The text comes on standard input rather than on the command line, whose
// conversion to UTF-16 would depend on the locale wine runs in.
#include <cstdio>
#include <string>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        std::fputs("usage: post_chars WINDOW_TITLE < UTF-8 text\n", stderr);
        return 2;
    }
    // GLFW's window class: a title alone could also name a console window.
    HWND window = FindWindowW(L"GLFW30", argv[1]);
    if (!window) {
        std::fprintf(stderr, "no window titled '%ls'\n", argv[1]);
        return 1;
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    if (bytes.empty()) {
        std::fputs("no text on standard input\n", stderr);
        return 2;
    }
    const int size = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (units <= 0) {
        std::fputs("the text is not UTF-8\n", stderr);
        return 2;
    }
    std::wstring text(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), units);
    for (wchar_t unit : text) {
        // The key data of a single press: a repeat count of one.
        if (!PostMessageW(window, WM_CHAR, static_cast<WPARAM>(unit), 1)) {
            std::fprintf(stderr, "posting to the window failed: error %lu\n", GetLastError());
            return 1;
        }
    }
    return 0;
}
