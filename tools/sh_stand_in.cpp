// sh.exe for the Windows git that the tests run under wine. git for Windows
// starts every command it holds as text through `sh -c`: a local remote's
// `git-upload-pack '<path>'`, a credential helper written with "!". Debian
// has no shell built for Windows, and those commands are simple: one
// program and its words, quoted as sh quotes them, with at most its
// standard input taken from a file (as the tests feed `git credential
// fill`). This program runs such a command and answers with its exit code;
// anything else a real shell would have to interpret (pipes, other
// redirections, variables, globbing) is refused with exit code 2 rather
// than run differently.
//
//   sh -c COMMAND [NAME [ARG...]]      "$@" in COMMAND stands for the ARGs
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

int refuse(const std::wstring& why) {
    std::fwprintf(stderr, L"sh: %ls\n", why.c_str());
    return 2;
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n'; }

struct Command {
    std::vector<std::wstring> words;
    std::optional<std::wstring> input;  // the file after `<`
};

// The words of `script`, or nothing (and `error` says why) when it needs
// more of a shell than quoting.
std::optional<Command> parse_command(const std::wstring& script, const std::vector<std::wstring>& positional,
                                     std::wstring& error) {
    Command command;
    std::vector<std::wstring>& words = command.words;
    bool redirect_next = false;
    std::wstring word;
    bool in_word = false;
    size_t i = 0;
    auto end_word = [&] {
        if (in_word) {
            if (redirect_next)
                command.input = word;
            else
                words.push_back(word);
            redirect_next = false;
        }
        word.clear();
        in_word = false;
    };
    while (i < script.size()) {
        const wchar_t c = script[i];
        if (is_blank(c)) {
            end_word();
            ++i;
        } else if (c == L'\'') {
            const size_t close = script.find(L'\'', i + 1);
            if (close == std::wstring::npos) {
                error = L"unterminated quote";
                return std::nullopt;
            }
            word.append(script, i + 1, close - i - 1);
            in_word = true;
            i = close + 1;
        } else if (c == L'"') {
            // "$@" alone is a list of words, not one word.
            if (script.compare(i, 4, L"\"$@\"") == 0 && !in_word &&
                (i + 4 == script.size() || is_blank(script[i + 4]))) {
                words.insert(words.end(), positional.begin(), positional.end());
                i += 4;
                continue;
            }
            ++i;
            in_word = true;
            for (;;) {
                if (i >= script.size()) {
                    error = L"unterminated quote";
                    return std::nullopt;
                }
                const wchar_t d = script[i];
                if (d == L'"') break;
                if (d == L'$' || d == L'`') {
                    error = L"expansion is not supported: " + script;
                    return std::nullopt;
                }
                if (d == L'\\' && i + 1 < script.size() &&
                    std::wstring(L"$`\"\\\n").find(script[i + 1]) != std::wstring::npos) {
                    if (script[i + 1] != L'\n') word += script[i + 1];
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
            ++i;
        } else if (c == L'\\') {
            if (i + 1 < script.size() && script[i + 1] != L'\n') {
                word += script[i + 1];
                in_word = true;
            }
            i += 2;
        } else if (c == L'<' && !in_word && !redirect_next && !command.input) {
            redirect_next = true;
            ++i;
        } else if (std::wstring(L"|&;<>()$`*?[").find(c) != std::wstring::npos ||
                   (!in_word && (c == L'#' || c == L'~'))) {
            error = L"only a plain command is supported: " + script;
            return std::nullopt;
        } else if (c == L'=' && words.empty()) {
            error = L"variable assignments are not supported: " + script;
            return std::nullopt;
        } else {
            word += c;
            in_word = true;
            ++i;
        }
    }
    end_word();
    if (redirect_next) {
        error = L"no file after <: " + script;
        return std::nullopt;
    }
    return command;
}

// One argument of a command line as the C runtime's parser reads it back.
std::wstring quote_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program a command's first word names: a path as written, or a name
// looked up in the absolute entries of PATH (never the current folder,
// which may be a repository's). ".exe" is added where the name has no
// extension.
std::optional<std::wstring> find_program(const std::wstring& name) {
    const size_t last_separator = name.find_last_of(L"\\/:");
    const size_t base = last_separator == std::wstring::npos ? 0 : last_separator + 1;
    const bool has_extension = name.find(L'.', base) != std::wstring::npos;
    auto candidate = [&](const std::wstring& path) -> std::optional<std::wstring> {
        if (is_file(path)) return path;
        if (!has_extension && is_file(path + L".exe")) return path + L".exe";
        return std::nullopt;
    };
    if (last_separator != std::wstring::npos) return candidate(name);

    std::wstring path(32767, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring dir = path.substr(start, end - start);
        start = end + 1;
        const bool absolute = dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/');
        if (!absolute) continue;
        if (std::optional<std::wstring> found = candidate(dir + L"\\" + name)) return found;
    }
    return std::nullopt;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || std::wstring(argv[1]) != L"-c") return refuse(L"only `sh -c COMMAND` is supported");
    std::vector<std::wstring> positional;
    for (int i = 4; i < argc; ++i) positional.push_back(argv[i]);

    std::wstring error;
    std::optional<Command> command = parse_command(argv[2], positional, error);
    if (!command) return refuse(error);
    const std::vector<std::wstring>& words = command->words;
    if (words.empty()) return 0;

    std::optional<std::wstring> program = find_program(words.front());
    if (!program) {
        std::fwprintf(stderr, L"sh: %ls: not found\n", words.front().c_str());
        return 127;
    }
    std::wstring command_line;
    for (const std::wstring& word : words) {
        if (!command_line.empty()) command_line += L' ';
        command_line += quote_argument(word);
    }

    HANDLE input = INVALID_HANDLE_VALUE;
    if (command->input) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        input = CreateFileW(command->input->c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (input == INVALID_HANDLE_VALUE) {
            std::fwprintf(stderr, L"sh: %ls: cannot open (error %lu)\n", command->input->c_str(), GetLastError());
            return 1;
        }
    }

    // The command reads and writes where this shell was told to.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* targets[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        *targets[i] = GetStdHandle(ids[i]);
        if (*targets[i] != nullptr && *targets[i] != INVALID_HANDLE_VALUE)
            SetHandleInformation(*targets[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    if (input != INVALID_HANDLE_VALUE) startup.hStdInput = input;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fwprintf(stderr, L"sh: %ls: cannot start (error %lu)\n", program->c_str(), GetLastError());
        return 126;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
