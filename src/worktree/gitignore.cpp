#include "worktree/gitignore.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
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

// A name as check-ignore prints it with core.quotePath off: as it is, unless
// it holds a control character, a double quote or a backslash; then in
// double quotes, with those written as C escapes.
std::string printed_name(std::string_view name) {
    const auto needs_quotes = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0x7f; };
    if (std::none_of(name.begin(), name.end(), needs_quotes)) return std::string(name);
    std::string out = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (!needs_quotes(byte)) {
            out += c;
            continue;
        }
        out += '\\';
        switch (c) {
            case '\a': out += 'a'; break;
            case '\b': out += 'b'; break;
            case '\t': out += 't'; break;
            case '\n': out += 'n'; break;
            case '\v': out += 'v'; break;
            case '\f': out += 'f'; break;
            case '\r': out += 'r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            default: out += fmt::format("{:03o}", byte);
        }
    }
    out += '"';
    return out;
}

// The rule of a .gitignore of one of `path`'s folders that check-ignore's
// line "{source}:{line}:{pattern}\t{path}" names, as "{file} 第 {n} 行
// {rule}" when it is a negation; none otherwise. The source is matched, as
// git prints it, against the folders the path lies in, so a ":" in a
// folder's name cannot shift the fields. A tab in either name is printed as
// an escape, so the last tab on the line comes before the path.
std::optional<std::string> negation_of(std::string_view line, std::string_view path) {
    const size_t tab = line.rfind('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view match = line.substr(0, tab);
    for (size_t end = path.rfind('/');; end = path.rfind('/', end - 1)) {
        const std::string source =
            end == std::string_view::npos ? ".gitignore" : fmt::format("{}/.gitignore", path.substr(0, end));
        const std::string printed = printed_name(source);
        if (match.starts_with(printed) && match.substr(printed.size()).starts_with(":")) {
            const std::string_view rest = match.substr(printed.size() + 1);
            const size_t colon = rest.find(':');
            const std::string_view number = rest.substr(0, colon);
            if (colon == std::string_view::npos || number.empty() ||
                number.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            const std::string_view pattern = rest.substr(colon + 1);
            if (!pattern.starts_with("!")) return std::nullopt;
            return fmt::format("{} 第 {} 行 {}", decode_utf8_lossy(source), number, decode_utf8_lossy(pattern));
        }
        if (end == std::string_view::npos || end == 0) return std::nullopt;
    }
}

// For each of `paths` that git still lists although a rule of the root file
// matches it, the negation in a deeper .gitignore that keeps it, by path.
Result<std::map<std::string, std::string>> keeping_rules(const std::string& root,
                                                         const std::vector<std::string>& paths) {
    // -z needs the paths on standard input, which git runs here never get;
    // without it every path has one line, in the order given, and names are
    // quoted: with core.quotePath off only those with a control character, a
    // double quote or a backslash. check-ignore matches names as they are
    // but takes no --literal-pathspecs: "./" keeps a name that starts with
    // ":" from being read as pathspec magic.
    std::vector<std::string> args = {"-c", "core.quotePath=false", "check-ignore", "-v", "-n", "--no-index", "--"};
    for (const std::string& path : paths) args.push_back("./" + path);
    Result<GitOutput> run = run_git_process(root, args, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    // 1: no path is ignored, which is what is asked about here.
    if (run->exit_code != 0 && (run->exit_code != 1 || !run->stderr_bytes.empty())) {
        return Failure{git_failure_text(args, run.value())};
    }
    std::vector<std::string_view> lines = split(run->stdout_bytes, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::map<std::string, std::string> out;
    if (lines.size() != paths.size()) return out;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (std::optional<std::string> rule = negation_of(lines[i], paths[i])) out[paths[i]] = std::move(*rule);
    }
    return out;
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

    // A deeper .gitignore is read after the root's: its "!name" keeps the
    // file listed whatever the root file says.
    Result<std::set<std::string>> visible = untracked_unignored(root, paths);
    if (!visible) return visible.take_failure();
    if (visible->empty()) return ok_status();
    Result<std::map<std::string, std::string>> rules_kept = keeping_rules(root, {visible->begin(), visible->end()});
    if (!rules_kept) return rules_kept.take_failure();
    std::string lines;
    std::set<std::string> named;
    for (const std::string& path : paths) {
        if (!visible->count(path) || !named.insert(path).second) continue;
        lines += '\n';
        lines += path;
        if (auto rule = rules_kept->find(path); rule != rules_kept->end()) {
            lines += "：";
            lines += rule->second;
        }
    }
    return Failure{fmt::format(fmt::runtime(kGitignoreStillVisibleText), lines)};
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
