#include "sync/pull_push.hpp"

#include <fmt/format.h>

#include "branches/branch_names.hpp"
#include "git/commit_identity.hpp"
#include "git/git_commands.hpp"
#include "git/redaction.hpp"
#include "git/remote_refspecs.hpp"
#include "git/repo_open.hpp"
#include "git/repository_layout.hpp"
#include "git/repository_settings.hpp"
#include "git/url_authority.hpp"
#include "identity/auth_env.hpp"
#include "platform/fs.hpp"
#include "sync/pull_diagnostics.hpp"
#include "sync/push_hints.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kDetachedHead = "(detached)";

struct UpstreamParts {
    std::string remote;
    std::string branch;
};

// The remote and branch of the upstream: those of the one remote whose
// fetch refspecs map its ref (a remote may be called "a/b"); refused when
// several remotes claim it. When none does (the refspecs could not be read,
// or the upstream is no remote's), "origin/feature/x" reads as the remote
// "origin" and its branch "feature/x"; a text without a remote before its
// first "/" or a branch after it is none.
Result<std::optional<UpstreamParts>> split_upstream(const RepoSnapshot& snapshot) {
    constexpr std::string_view kHeads = "refs/heads/";
    const std::optional<std::string>& upstream = snapshot.upstream;
    if (!upstream) return std::optional<UpstreamParts>();
    const std::vector<TrackingRefOwner> owners =
        tracking_ref_owners(snapshot.remote_fetch_refspecs, "refs/remotes/" + *upstream);
    if (owners.size() > 1) return split_remote_branch(*upstream, snapshot.remote_fetch_refspecs).take_failure();
    if (owners.size() == 1 && starts_with(owners.front().source, kHeads)) {
        return std::optional<UpstreamParts>(
            UpstreamParts{owners.front().remote, owners.front().source.substr(kHeads.size())});
    }
    const size_t slash = upstream->find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= upstream->size())
        return std::optional<UpstreamParts>();
    return std::optional<UpstreamParts>(UpstreamParts{upstream->substr(0, slash), upstream->substr(slash + 1)});
}

bool holds_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// One `url.<base>.insteadOf` (or `pushInsteadOf`) value and where it was set.
struct RewritePrefix {
    std::string prefix;
    std::string scope;
};

// The prefixes of one base, in the order git read them.
struct Rewrite {
    std::string base;
    std::vector<RewritePrefix> prefixes;
};

// An address after git's rewriting, and the scope of the rule that did it.
struct RewrittenUrl {
    std::string url;
    std::string scope;
};

void add_rewrite(std::vector<Rewrite>& rewrites, std::string base, RewritePrefix prefix) {
    for (Rewrite& rewrite : rewrites) {
        if (rewrite.base == base) {
            rewrite.prefixes.push_back(std::move(prefix));
            return;
        }
    }
    rewrites.push_back(Rewrite{std::move(base), {std::move(prefix)}});
}

// git's choice among its rules: the longest prefix that starts the address,
// the first one met among equally long ones, bases in the order they first
// appeared.
std::optional<RewrittenUrl> apply_rewrites(const std::vector<Rewrite>& rewrites, std::string_view url) {
    const Rewrite* best = nullptr;
    const RewritePrefix* longest = nullptr;
    for (const Rewrite& rewrite : rewrites) {
        for (const RewritePrefix& prefix : rewrite.prefixes) {
            if (!url.starts_with(prefix.prefix)) continue;
            if (longest && longest->prefix.size() >= prefix.prefix.size()) continue;
            best = &rewrite;
            longest = &prefix;
        }
    }
    if (!longest) return std::nullopt;
    return RewrittenUrl{best->base + std::string(url.substr(longest->prefix.size())), longest->scope};
}

// Where git pushes a remote whose only address is `url`: the pushInsteadOf
// rules first, the insteadOf rules when none of those matches.
Result<std::optional<RewrittenUrl>> push_url_rewrite(const std::string& root, std::string_view url) {
    Result<std::vector<ScopedSetting>> settings = read_scoped_settings(root, R"(^url\..*\.(pushinsteadof|insteadof)$)");
    if (!settings) return settings.take_failure();
    std::vector<Rewrite> fetch_rules;
    std::vector<Rewrite> push_rules;
    for (ScopedSetting& setting : *settings) {
        // git refuses a rule without a value before it runs anything.
        if (!setting.value) continue;
        const size_t dot = setting.key.rfind('.');
        if (!setting.key.starts_with("url.") || dot == std::string::npos || dot < 4) continue;
        std::string base = setting.key.substr(4, dot - 4);
        const std::string_view name = std::string_view(setting.key).substr(dot + 1);
        RewritePrefix prefix{std::move(*setting.value), std::move(setting.scope)};
        if (name == "pushinsteadof") {
            add_rewrite(push_rules, std::move(base), std::move(prefix));
        } else if (name == "insteadof") {
            add_rewrite(fetch_rules, std::move(base), std::move(prefix));
        }
    }
    if (std::optional<RewrittenUrl> pushed = apply_rewrites(push_rules, url)) return pushed;
    return apply_rewrites(fetch_rules, url);
}

}  // namespace

Result<PullPushPlan> plan_pull_push(const RepoSnapshot& snapshot, const std::vector<std::string>& args) {
    const std::string_view kind = args.empty() ? std::string_view() : std::string_view(args.front());
    if (snapshot.head.empty() || snapshot.head == kDetachedHead) {
        return Failure{"当前没有可同步的本地分支，请先切换到本地分支。"};
    }
    Result<std::optional<UpstreamParts>> split = split_upstream(snapshot);
    if (!split) return split.take_failure();
    std::optional<UpstreamParts> parts = std::move(split.value());
    if (!parts || parts->branch.empty()) {
        if (kind != "push") return Failure{"当前本地分支没有有效的上游分支，请先设置跟踪关系。"};
        // A first push goes to origin under the local branch's own name.
        parts = UpstreamParts{"origin", snapshot.head};
    }
    if (starts_with(parts->remote, "-") || starts_with(parts->branch, "-") || holds_line_break(parts->branch)) {
        return Failure{"上游分支名称无效，请检查仓库配置。"};
    }
    PullPushPlan plan;
    plan.remote = parts->remote;
    plan.remote_branch = parts->branch;
    if (kind == "pull") {
        if (!snapshot.has_ahead_behind) {
            return Failure{fmt::format(
                "上游分支不存在：本地分支“{}”仍跟踪“{}”。请先获取远程变更；若该分支已删除或改名，在左侧右击本地分支并选择"
                "“跟踪远程分支”。",
                snapshot.head, *snapshot.upstream)};
        }
        plan.args = args;
        plan.args.push_back(plan.remote);
        plan.args.push_back(plan.remote_branch);
        return plan;
    }
    if (kind == "push") {
        plan.set_upstream = !snapshot.upstream.has_value();
        plan.args = {"push"};
        if (plan.set_upstream) plan.args.push_back("-u");
        plan.args.push_back(plan.remote);
        plan.args.push_back(fmt::format("HEAD:refs/heads/{}", plan.remote_branch));
        return plan;
    }
    return Failure{"不支持的远程操作。"};
}

bool rebase_folder_present(const std::string& repo_root) {
    std::string git_dir = platform::join_path(repo_root, ".git");
    if (!platform::is_directory(git_dir)) {
        // A linked worktree's ".git" is a file that names its git folder.
        Result<std::string> text = platform::read_file_prefix(git_dir, 4096);
        if (!text) return false;
        const std::optional<std::string_view> named = gitfile_target(*text);
        if (!named) return false;
        const std::string target(*named);
        git_dir = platform::is_absolute_path(target) ? target : platform::join_path(repo_root, target);
    }
    return platform::exists_no_follow(platform::join_path(git_dir, "rebase-merge")) ||
           platform::exists_no_follow(platform::join_path(git_dir, "rebase-apply"));
}

OperationResult run_pull_push(const PullPushJob& job, TokenVault& vault) {
    Result<std::string> root = resolve_repo_root(job.repo_path);
    if (!root) return root.take_failure();
    const std::vector<std::string>& args = job.args;
    const bool pull = !args.empty() && args.front() == "pull";
    // A pull's failure is explained, with what the repository looks like now.
    const auto fail = [&](std::string text) -> OperationResult {
        if (!pull) return Failure{std::move(text)};
        return Failure{classify_pull_failure(text, rebase_in_progress(*root))};
    };

    if (pull && rebase_in_progress(*root)) return Failure{classify_pull_failure(kRebaseUnfinishedText, true)};
    if (args.empty()) return fail("远程操作缺少仓库名称");
    const std::string& remote = args.size() == 1 ? args.front() : args[args.size() - 2];

    Result<std::string> url_output = pull ? run_git(*root, {"remote", "get-url", remote})
                                          : run_git(*root, {"remote", "get-url", "--push", remote});
    if (!url_output) return fail(url_output.take_error());
    const std::string url(trim(*url_output));

    if (pull) {
        if (args.size() < 3) return fail("拉取缺少远程仓库或分支名称。");
        const std::string& branch = args.back();
        Result<std::string> fast_forward = run_git_authenticated(
            *root, {"pull", "--no-rebase", "--ff-only", remote, branch}, job.identity, url, vault);
        if (!fast_forward) {
            if (ascii_lower(fast_forward.error()).find("not possible to fast-forward") == std::string::npos) {
                return fail(fast_forward.take_error());
            }
            // The branches diverged: the local commits go on top of the upstream.
            // Git makes them anew and names a committer: the active identity,
            // as for a commit of the commit box; without one, git's own
            // configuration, as in a terminal. Each keeps its author.
            // An identity git would record otherwise stops the pull before
            // the rebase starts, the branch and the files as they were; the
            // text is about the identity, so it gets no pull diagnosis.
            EnvPairs committer;
            if (job.identity) {
                Result<EnvPairs> env = replay_identity_env(job.identity->name, job.identity->email);
                if (!env) return env.take_failure();
                committer = std::move(*env);
            }
            Result<std::string> rebased =
                run_git_authenticated_with_env(*root, args, committer, job.identity, url, vault);
            if (!rebased) return fail(rebased.take_error());
        }
    } else {
        Result<std::string> pushed = run_git_authenticated(*root, args, job.identity, url, vault);
        if (!pushed) return Failure{diagnose_push_failure(pushed.error())};
    }
    return OperationResult(refresh_after_operation(*root));
}

BindRemoteButtonStates bind_remote_button_states(std::string_view address, bool has_commit, bool has_identity) {
    const bool typed = !trim(address).empty();
    return BindRemoteButtonStates{typed, typed && has_commit && has_identity};
}

Result<std::string> check_origin_address(std::string_view address) {
    const std::string_view trimmed = trim(address);
    if (trimmed.empty()) return Failure{"请输入远程仓库地址。"};
    if (starts_with(trimmed, "-") || trimmed.find_first_of("\t\n\r\\") != std::string_view::npos) {
        return Failure{"远程仓库地址无效。"};
    }
    const bool web = starts_with(trimmed, "https://") || starts_with(trimmed, "http://");
    if (!web && !starts_with(trimmed, "ssh://") && !starts_with(trimmed, "git@")) {
        return Failure{"远程地址必须以 HTTPS、HTTP、SSH 或 git@ 开头。"};
    }
    if (web) {
        // The token of the active identity authenticates; a user name or
        // password in the address would be stored in the repository's
        // configuration for everyone to read.
        if (has_user_information(trimmed)) {
            return Failure{"请不要在地址中包含用户名或密码；HTTPS 推送由当前身份保存的令牌认证。"};
        }
    }
    return std::string(trimmed);
}

OperationResult add_origin_job(const AddOriginJob& job) {
    Result<std::string> root = resolve_repo_root(job.repo_path);
    if (!root) return root.take_failure();
    // Any failure of this look-up means there is no origin yet.
    if (run_git(*root, {"remote", "get-url", "origin"})) return Failure{std::string(kOriginExistsText)};
    const std::string address(trim(job.address));
    // The window shows the typed address as the remote's; a rule the
    // repository brought along must not send the push somewhere else.
    Result<std::optional<RewrittenUrl>> rewritten = push_url_rewrite(*root, address);
    if (!rewritten) return rewritten.take_failure();
    if (*rewritten && repository_scope((*rewritten)->scope) && (*rewritten)->url != address) {
        return Failure{fmt::format(kOriginRewrittenTemplate, address, sanitize_url((*rewritten)->url))};
    }
    Result<std::string> added = run_git(*root, {"remote", "add", "origin", address});
    if (!added) return added.take_failure();
    return OperationResult(open_repository(job.repo_path));
}

}  // namespace tovik
