#include "app/program_mode.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "identity/identity_types.hpp"
#include "app/identity_actions.hpp"

namespace tovik {

#ifdef _WIN32
namespace {

std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::vector<std::string> command_line_arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
}
#else
std::vector<std::string> command_line_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
#endif

bool is_credential_helper_invocation(const std::vector<std::string>& args) {
    return args.size() >= 2 && args[1] == "credential-helper";
}

int run_credential_helper_mode(const std::vector<std::string>& args) {
    return credential_helper_main(args).ok() ? 0 : 1;
}

}  // namespace tovik
