#include "platform/environment.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace tovik::platform {

Environment current_environment() {
    Environment env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* entry = block; *entry;) {
        const std::wstring_view text(entry);
        // Hidden per-drive entries ("=C:=C:\work") start with '=': the
        // separator is the first '=' after the first character.
        const size_t eq = text.find(L'=', 1);
        if (eq != std::wstring_view::npos)
            env.push_back({win32::narrow(text.substr(0, eq)), win32::narrow(text.substr(eq + 1))});
        entry += text.size() + 1;
    }
    FreeEnvironmentStringsW(block);
    return env;
}

std::optional<std::string> get_env(std::string_view name) {
    const std::wstring wide_name = win32::widen(name);
    if (wide_name.empty()) return std::nullopt;
    std::wstring value(256, L'\0');
    while (true) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set to the empty text
        }
        if (n < value.size()) {
            value.resize(n);
            return win32::narrow(value);
        }
        value.resize(n);  // n counts the terminating NUL here
    }
}

bool env_name_equal(std::string_view a, std::string_view b) {
    if (a.size() == b.size() && a == b) return true;
    // The system's own rule for names: ordinal, ignoring case, locale-free.
    const std::wstring wa = win32::widen(a);
    const std::wstring wb = win32::widen(b);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace tovik::platform
