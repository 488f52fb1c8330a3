#include "git/repo_open.hpp"

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/outside_repository.hpp"
#include "git/snapshot.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kNotARepositoryAdvice =
    "\n\nGit 在此目录及其上级未找到仓库元数据。请选择仓库目录或其子目录；如果这是本地项目文件夹，"
    "可点击“初始化 Git 仓库”创建本地仓库，或点击“克隆远程仓库”获取已有仓库。";

bool says_not_a_repository(std::string_view failure) {
    return ascii_lower(failure).find("not a git repository") != std::string::npos;
}

// The nearest ".git" entry of any kind in the folder or one of its parents.
std::optional<std::string> nearest_dot_git(const std::string& folder) {
    std::string dir = folder;
    // A path has far fewer components; the bound only guards the loop.
    for (int depth = 0; depth < 4096; ++depth) {
        const std::string candidate = platform::join_path(dir, ".git");
        if (platform::exists_no_follow(candidate)) return candidate;
        std::optional<std::string> parent = platform::parent_path(dir);
        if (!parent || parent->empty() || *parent == dir) break;
        dir = std::move(*parent);
    }
    return std::nullopt;
}

// git found no repository although a ".git" is there: the repository is
// damaged (a garbage HEAD, a ".git" file pointing nowhere). A new repository
// in its place would hide it, so none is offered.
OpenFailure not_a_repository_failure(const std::string& folder, const std::string& git_text) {
    if (std::optional<std::string> dot_git = nearest_dot_git(folder)) {
        return OpenFailure{fmt::format("Git 仓库已损坏，无法读取：{}\n\n{}\n\n此目录或其上级含有 .git，但 Git 无法把它当作"
                                       "仓库读取。请修复或移走这个 .git 后再打开；为免掩盖原有数据，不会在此初始化新仓库。",
                                       *dot_git, git_text),
                           {}};
    }
    return OpenFailure{fmt::format("{}{}{}", kNotARepositoryPrefix, folder, kNotARepositoryAdvice), folder};
}

// Steps shared by opening and initialising: trim, canonicalise, directory.
// Blanks around a typed path are dropped, but a folder whose own name begins
// or ends with one (as the picker and the recent list give it) is taken as
// it is.
OpenResult<std::string> canonical_folder(std::string_view folder) {
    std::string trimmed(trim(folder));
    if (trimmed.size() != folder.size() && platform::exists_no_follow(folder)) trimmed = folder;
    Result<std::string> canonical = platform::canonical_path(trimmed);
    if (!canonical) return OpenFailure{fmt::format("无法打开仓库目录：{} ({})", trimmed, canonical.error()), {}};
    if (!platform::is_directory(canonical.value())) return OpenFailure{"仓库路径不是目录。", {}};
    // git cannot start in a folder this user may not list or enter; that is
    // said about the folder, not as a failure to start git.
    if (Status usable = platform::check_folder_usable(canonical.value()); !usable) {
        return OpenFailure{fmt::format("无法打开仓库目录：{} ({})", trimmed, usable.error()), {}};
    }
    return std::move(canonical.value());
}

}  // namespace

OpenResult<std::string> resolve_repo_root_detailed(std::string_view folder) {
    OpenResult<std::string> canonical = canonical_folder(folder);
    if (!canonical) return canonical;
    const std::string& dir = canonical.value();
    // Hardened, as the check before a folder deletion finds the root here.
    // Undecoded: the root's name reaches the file system as git wrote it.
    Result<std::string> top = run_git_raw(dir, hardened_git_args({"rev-parse", "--show-toplevel"}));
    if (!top) {
        if (says_not_a_repository(top.error())) return not_a_repository_failure(dir, top.error());
        return OpenFailure{top.error(), {}};
    }
    Result<std::string> root = platform::canonical_path(git_printed_path(top.value()));
    if (!root) return OpenFailure{fmt::format("Git 返回了无效仓库根目录：{}", root.error()), {}};
    return std::move(root.value());
}

Result<std::string> resolve_repo_root(std::string_view folder) {
    OpenResult<std::string> root = resolve_repo_root_detailed(folder);
    if (!root) return Failure{root.error()};
    return std::move(root.value());
}

OpenResult<RepoSnapshot> open_repository_detailed(std::string_view folder) {
    return open_repository_detailed(folder, FirstPageSink());
}

OpenResult<RepoSnapshot> open_repository_detailed(std::string_view folder, const FirstPageSink& first_page) {
    OpenResult<std::string> root = resolve_repo_root_detailed(folder);
    if (!root) return root.failure();
    Result<RepoSnapshot> snapshot = read_repo_snapshot(root.value(), first_page);
    if (!snapshot) return OpenFailure{snapshot.error(), {}};
    return std::move(snapshot.value());
}

Result<RepoSnapshot> open_repository(std::string_view folder) {
    OpenResult<RepoSnapshot> opened = open_repository_detailed(folder);
    if (!opened) return Failure{opened.error()};
    return std::move(opened.value());
}

bool is_git_repository_dir(std::string_view path) {
    return platform::is_directory(path) && platform::exists_no_follow(platform::join_path(path, ".git"));
}

Status check_repository_of_its_own(const std::string& folder) {
    const std::vector<std::string> args = {"rev-parse", "--show-toplevel"};
    Result<GitOutput> run = run_git_process(folder, args, repository_search_stops_at(folder), kGitTimeoutSecs);
    if (!run) return run.take_failure();
    if (run->exit_code != 0) {
        std::string text = git_failure_text(args, *run);
        // A folder without any ".git" is plainly none, as git says.
        if (says_not_a_repository(text) && platform::exists_no_follow(platform::join_path(folder, ".git")))
            return Failure{std::string(kNoRepositoryOfItsOwnText)};
        return Failure{std::move(text)};
    }
    // Where the parent's path cannot stop the search, git may have found
    // the repository around the folder.
    const std::string top(git_printed_path(run->stdout_bytes));
    if (!platform::same_existing_path(top, folder)) return Failure{std::string(kNoRepositoryOfItsOwnText)};
    return ok_status();
}

bool rebase_in_progress(const std::string& folder) {
    for (std::string_view name : {"rebase-merge", "rebase-apply"}) {
        Result<std::string> out = run_git_raw(folder, {"rev-parse", "--git-path", std::string(name)});
        if (!out) continue;
        if (platform::exists_no_follow(git_path_on_disk(folder, out.value()))) return true;
    }
    return false;
}

Result<RepoSnapshot> refresh_after_operation(const std::string& folder) {
    Result<RepoSnapshot> snapshot = read_repo_snapshot(folder);
    if (!snapshot)
        return Failure{fmt::format("{}{}\n请点击刷新核对最新状态，避免重复执行操作。", kRefreshFailedPrefix,
                                   snapshot.error())};
    return snapshot;
}

OpenResult<RepoSnapshot> open_or_init_repository(std::string_view folder) {
    OpenResult<std::string> canonical = canonical_folder(folder);
    if (!canonical) return canonical.failure();
    const std::string& dir = canonical.value();
    Result<std::string> top = run_git(dir, {"rev-parse", "--show-toplevel"});
    if (!top) {
        // Only "inside no repository" may lead to a new one: a time-out, or
        // git refusing an enclosing repository it considers unsafe, must not
        // be answered with a repository nested inside that one.
        if (!says_not_a_repository(top.error())) return OpenFailure{top.error(), {}};
        // Nor may a damaged repository here or above.
        OpenFailure refused = not_a_repository_failure(dir, top.error());
        if (!refused.not_a_repository_folder) return refused;
        Result<std::string> init = run_git(dir, {"init", "-b", "main"});
        if (!init) return OpenFailure{init.error(), {}};
    }
    return open_repository_detailed(folder);
}

}  // namespace tovik
