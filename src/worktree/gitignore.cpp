#include "worktree/gitignore.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>

#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

bool needs_escape(char c) {
    switch (c) {
        // Reached only where "\\" is a character of a name (not Windows):
        // in a rule it escapes the next character, so it escapes itself.
        case '\\':
        case ' ':
        case '!':
        case '#':
        case '*':
        case '?':
        case '[':
        case ']':
            return true;
        default:
            return false;
    }
}

bool is_unsafe_rule_path(std::string_view path) {
    if (path.empty() || path == ".gitignore") return true;
    if (path.front() == '/') return true;
    if (path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) return true;
    if (platform::preferred_separator() == '\\' && path.find('\\') != std::string_view::npos) return true;
    for (std::string_view piece : split(path, '/')) {
        if (piece.empty() || piece == "." || piece == "..") return true;
    }
    return false;
}

// The paths that git still lists as untracked and not ignored.
Result<std::set<std::string>> untracked_unignored(const std::string& root, const std::vector<std::string>& paths) {
    std::vector<std::string> args = {"--literal-pathspecs", "ls-files", "--others", "--exclude-standard", "-z", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    // Undecoded: listed names are compared with the requested bytes.
    Result<std::string> run = run_git_raw(root, std::move(args));
    if (!run) return run.take_failure();
    std::set<std::string> listed;
    for (std::string_view piece : split(run.value(), '\0')) {
        if (!piece.empty()) listed.emplace(piece);
    }
    return listed;
}

}  // namespace

Result<std::string> gitignore_pattern(std::string_view path) {
    if (is_unsafe_rule_path(path)) {
        return Failure{fmt::format("不能安全地将此路径加入 .gitignore：{}", decode_utf8_lossy(path))};
    }
    // The file is kept UTF-8 (a file that is not is refused for writing), and
    // a rule has no escape for a single byte: such a name gets no rule.
    if (!is_valid_utf8(path)) return Failure{fmt::format(fmt::runtime(kGitignoreNotUtf8Name), decode_utf8_lossy(path))};
    std::string rule = "/";
    for (char c : path) {
        if (needs_escape(c)) rule += '\\';
        rule += c;
    }
    return rule;
}

Status add_to_gitignore_in_root(const std::string& root, const std::vector<std::string>& paths) {
    std::vector<std::string> rules;
    for (const std::string& path : paths) {
        Result<std::string> rule = gitignore_pattern(path);
        if (!rule) return rule.take_failure();
        rules.push_back(std::move(rule.value()));
    }

    // Git's own check: a path staged meanwhile, already matched by some rule
    // or gone must not get a rule of its own.
    Result<std::set<std::string>> listed = untracked_unignored(root, paths);
    if (!listed) return listed.take_failure();
    for (const std::string& path : paths) {
        if (listed->count(path) == 0) return Failure{"所选文件已被跟踪、忽略或删除，请刷新列表后重试。"};
    }

    const std::string target = platform::join_path(root, ".gitignore");
    // Writing through a link would change a file outside the repository; a
    // folder, pipe or device is no ignore file at all.
    constexpr std::string_view kNotAFileText = "仓库根目录的 .gitignore 不是普通文件，已拒绝写入。";
    Result<platform::LinkStatus> status = platform::status_no_follow(target);
    if (!status) return Failure{fmt::format("无法检查 .gitignore：{}", status.error())};
    if (status->kind != platform::FileKind::Missing && status->kind != platform::FileKind::File) {
        return Failure{std::string(kNotAFileText)};
    }
    // The look above says why; what is read and appended to is only what
    // this one open finds, so a link put at the name after the look is
    // refused here and never written through.
    Result<std::optional<platform::NewFile>> opened = platform::open_regular_for_append(target);
    if (!opened) return Failure{fmt::format("无法打开 .gitignore：{}", opened.error())};
    if (!*opened) return Failure{std::string(kNotAFileText)};
    platform::NewFile& file = **opened;
    Result<std::string> read = file.read_to_end();
    if (!read) return Failure{fmt::format("无法读取 .gitignore：{}", read.error())};
    const std::string& existing = *read;
    if (!is_valid_utf8(existing)) return Failure{".gitignore 不是 UTF-8 文件，已拒绝写入以免损坏内容。"};

    const std::string_view line_end = existing.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string text;
    if (!existing.empty() && existing.back() != '\n') text += line_end;
    for (const std::string& rule : rules) {
        text += rule;
        text += line_end;
    }

    if (Status written = file.write_all(text); !written) {
        return Failure{fmt::format("无法写入 .gitignore：{}", written.error())};
    }
    if (Status saved = file.sync(); !saved) return Failure{fmt::format("无法保存 .gitignore：{}", saved.error())};
    file.close();
    return ok_status();
}

Result<RepoSnapshot> add_to_gitignore_job(const GitignoreRequest& request) {
    if (request.paths.empty()) return Failure{"请选择未跟踪文件。"};
    Result<std::string> root = resolve_repo_root(request.repo_path);
    if (!root) return root.take_failure();
    Status done = add_to_gitignore_in_root(root.value(), request.paths);
    if (!done) return done.take_failure();
    return refresh_after_operation(root.value());
}

}  // namespace tovik
