#include "platform/win32/command_line.hpp"

#include "platform/win32/wide.hpp"

namespace tovik::platform::win32 {

namespace {

// Appends one argument after a blank.
void append_argument(std::wstring& line, const std::wstring& arg) {
    line.push_back(L' ');
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;  // backslashes are literal when no quote follows them
        return;
    }
    line.push_back(L'"');
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are escapes: double them, then
            // escape the quote itself.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    // Doubled before the closing quote, so it is not escaped.
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

}  // namespace

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args) {
    // The program name is parsed by a simpler rule (up to the next quote);
    // a Windows path holds no quote, so plain quoting is exact.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::string& arg : args) append_argument(line, widen(arg));
    return line;
}

}  // namespace tovik::platform::win32
