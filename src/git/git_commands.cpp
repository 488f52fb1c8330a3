/*
 * Runs git under kGitTimeoutSecs and turns what it wrote into a Result: decoded text, the raw
 * bytes, or raw bytes up to a bound. A run that started but exited non-zero becomes one text from
 * git_failure_text, while a failure to start or watch git is passed on as it came. The other
 * helpers build argument and environment lists and read the paths git prints.
 */
#include "git/git_commands.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "git/redaction.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

// Picks the first non-blank source: with both streams blank and args {"status", "-z"}, the detail
// is "git status -z", the args joined by single spaces without quoting.
std::string git_failure_text(const std::vector<std::string>& args, const GitOutput& output) {
    const std::string err = decode_utf8_lossy(output.stderr_bytes);
    const std::string out = decode_utf8_lossy(output.stdout_bytes);
    std::string detail;
    if (!trim(err).empty()) {
        detail = std::string(trim(err));
    } else if (!trim(out).empty()) {
        detail = std::string(trim(out));
    } else {
        detail = "git " + join(args, " ");
    }
    return fmt::format("Git 命令失败：{}", sanitize_git_text(detail));
}

std::optional<std::string> git_warning_text(const GitOutput& output) {
    const std::string err = decode_utf8_lossy(output.stderr_bytes);
    const std::string_view trimmed = trim(err);
    if (trimmed.empty()) return std::nullopt;
    return sanitize_git_text(trimmed);
}

// Only exit code 0 yields output; any other code, even with useful standard output, becomes the
// failure text.
Result<std::string> run_git_with_env(const std::string& folder, std::vector<std::string> args, const EnvPairs& env) {
    Result<GitOutput> run = run_git_process(folder, args, env, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    if (run->exit_code == 0) return decode_utf8_lossy(run->stdout_bytes);
    return Failure{git_failure_text(args, run.value())};
}

Result<std::string> run_git_raw(const std::string& folder, std::vector<std::string> args) {
    Result<GitOutput> run = run_git_process(folder, args, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    // The bytes are moved out as git wrote them, never decoded.
    if (run->exit_code == 0) return std::move(run->stdout_bytes);
    return Failure{git_failure_text(args, run.value())};
}

Result<std::optional<std::string>> run_git_raw_bounded(const std::string& folder, const std::vector<std::string>& args,
                                                       uint64_t max_bytes) {
    StreamCaps caps;
    caps.stdout_max = max_bytes;
    Result<CappedGitOutput> run = run_git_process_capped(folder, args, {}, kGitTimeoutSecs, caps);
    if (!run) return run.take_failure();
    // Stopped at the bound: its exit code says nothing about git's success.
    if (run->stdout_over_cap) return std::optional<std::string>();
    // Checked only after the cap test, so a run that stayed under the bound but failed still
    // reports git's own text.
    if (run->output.exit_code != 0) return Failure{git_failure_text(args, run->output)};
    return std::optional<std::string>(std::move(run->output.stdout_bytes));
}

std::vector<std::string> hardened_git_args(std::vector<std::string> args) {
    // A hook folder that holds nothing on any system.
    std::vector<std::string> out = {"--no-replace-objects",      "-c", "core.fsmonitor=false",    "-c",
                                    "core.untrackedCache=false", "-c", "core.hooksPath=/dev/null"};
    // The caller's arguments follow the prefix, since git takes these options only before the
    // subcommand.
    out.insert(out.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    return out;
}

std::string_view git_printed_path(std::string_view printed) {
    // Only one line break goes: "a\n\n" leaves "a\n", and a "\r" before it stays.
    if (printed.ends_with('\n')) printed.remove_suffix(1);
    return printed;
}

std::string git_path_on_disk(const std::string& root, std::string_view printed) {
    std::string path(git_printed_path(printed));
    // Separators are converted before the absolute test, and a relative path is joined onto
    // `root`.
    std::replace(path.begin(), path.end(), '/', platform::preferred_separator());
    return platform::is_absolute_path(path) ? path : platform::join_path(root, path);
}

EnvPairs no_transport_env() {
    // A list of allowed transports holding only an empty name.
    return {{"GIT_ALLOW_PROTOCOL", ""}};
}

Result<std::string> run_git_args(const std::string& folder, std::vector<std::string> args) {
    return run_git_with_env(folder, std::move(args), {});
}

Result<std::string> run_git(const std::string& folder, const std::vector<std::string_view>& args) {
    return run_git_with_env(folder, std::vector<std::string>(args.begin(), args.end()), {});
}

std::optional<std::string> git_config_local_value(const std::string& folder, std::string_view key) {
    Result<std::string> value = run_git(folder, {"config", "--local", "--get", key});
    // A missing key also ends here, since `config --get` exits non-zero for it.
    if (!value) return std::nullopt;
    std::string_view trimmed = trim(value.value());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace tovik
