// The read-only check before a whole folder is deleted: the environment, the
// path and the way to it, the program's own folders, the protected folders
// of the user and the system, the repository facts and the inventory.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "folder_delete/folder_delete_check.hpp"
#include "folder_delete/folder_scan.hpp"
#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "git/repository_settings.hpp"
#include "git/worktree_list.hpp"
#include "platform/data_dir.hpp"
#include "platform/environment.hpp"
#include "platform/fs.hpp"
#include "platform/item_metadata.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

using platform::FileKind;

bool has_parent_component(std::string_view path) {
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = pos;
        while (next < path.size() && !platform::is_separator(path[next])) ++next;
        if (path.substr(pos, next - pos) == "..") return true;
        pos = next + 1;
    }
    return false;
}

// ---- Protected folders ----

enum class Guard {
    UserFolder,      // refused when the folder to delete is it or contains it, naming the folder
    SystemFolder,    // the same, in the system folders' words
    SystemAndInside, // and also refused when the folder to delete lies inside it
};

struct ProtectedFolder {
    std::string path;
    std::string label;
    Guard guard;
};

void add_variable(std::vector<ProtectedFolder>& out, std::string_view variable, std::string_view sub, std::string_view label,
                  Guard guard) {
    std::optional<std::string> value = platform::get_env(variable);
    if (!value) return;
    out.push_back({sub.empty() ? *value : platform::join_path(*value, sub), std::string(label), guard});
}

#ifndef _WIN32
// The user dirs of the desktop (xdg-user-dirs), each named by the English
// folder it stands for: from the environment, else from user-dirs.dirs,
// where values read "$HOME/Name" or an absolute path.
void add_xdg_user_dirs(std::vector<ProtectedFolder>& out) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kDirs = {{
        {"XDG_DESKTOP_DIR", "Desktop"},
        {"XDG_DOCUMENTS_DIR", "Documents"},
        {"XDG_DOWNLOAD_DIR", "Downloads"},
        {"XDG_MUSIC_DIR", "Music"},
        {"XDG_PICTURES_DIR", "Pictures"},
        {"XDG_PUBLICSHARE_DIR", "Public"},
        {"XDG_TEMPLATES_DIR", "Templates"},
        {"XDG_VIDEOS_DIR", "Videos"},
    }};
    const std::optional<std::string> home = platform::get_env("HOME");
    std::string file_text;
    std::optional<std::string> config = platform::absolute_env_folder("XDG_CONFIG_HOME", platform::get_env);
    if (!config && home) config = platform::join_path(*home, ".config");
    if (config) {
        Result<std::string> read = platform::read_file_prefix(platform::join_path(*config, "user-dirs.dirs"), 65536);
        if (read) file_text = std::move(*read);
    }
    for (const auto& [variable, label] : kDirs) {
        std::optional<std::string> value = platform::get_env(variable);
        if (!value) {
            for (std::string_view line : split_lines(file_text)) {
                line = trim(line);
                if (!line.starts_with(variable) || line.substr(variable.size()).substr(0, 2) != "=\"" ||
                    !line.ends_with('"'))
                    continue;
                value = std::string(line.substr(variable.size() + 2, line.size() - variable.size() - 3));
            }
        }
        if (!value) continue;
        if (value->starts_with("$HOME")) {
            if (!home) continue;
            *value = *home + value->substr(5);
        }
        if (!value->starts_with('/')) continue;
        out.push_back({*value, std::string(label), Guard::UserFolder});
    }
}
#endif

// Every folder that a deletion must never take, in the order they are
// tested. The first rows are the user folders and system variables that a
// Windows system names; on POSIX their counterparts follow: the home folder
// and its user dirs, the program's data folder, the per-user configuration
// and data folders, and the top folders of the system.
std::vector<ProtectedFolder> protected_folders() {
    std::vector<ProtectedFolder> out;
    for (std::string_view variable : {"USERPROFILE", "OneDrive", "OneDriveCommercial", "OneDriveConsumer"}) {
        for (std::string_view sub : {"Desktop", "Documents", "Downloads"}) add_variable(out, variable, sub, sub, Guard::UserFolder);
    }
#ifndef _WIN32
    for (std::string_view sub : {"Desktop", "Documents", "Downloads"}) add_variable(out, "HOME", sub, sub, Guard::UserFolder);
    add_xdg_user_dirs(out);
#endif
    for (std::string_view variable : {"USERPROFILE", "HOME", "APPDATA", "LOCALAPPDATA"})
        add_variable(out, variable, "", variable, Guard::SystemFolder);
    for (std::string_view variable : {"WINDIR", "PROGRAMDATA", "PROGRAMFILES", "PROGRAMFILES(X86)"})
        add_variable(out, variable, "", variable, Guard::SystemAndInside);
#ifndef _WIN32
    if (std::optional<std::string> data = platform::data_folder({"HOME"})) out.push_back({*data, *data, Guard::SystemAndInside});
    for (std::string_view variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        add_variable(out, variable, "", variable, Guard::SystemFolder);
    if (std::optional<std::string> home = platform::get_env("HOME")) {
        for (std::string_view sub : {".config", ".local", ".cache", ".ssh", ".gnupg"}) {
            const std::string path = platform::join_path(*home, sub);
            out.push_back({path, path, Guard::SystemFolder});
        }
    }
    for (std::string_view top : {"/home", "/root", "/var", "/opt", "/srv", "/mnt", "/media", "/snap", "/tmp"})
        out.push_back({std::string(top), std::string(top), Guard::SystemFolder});
    for (std::string_view top : {"/usr", "/etc", "/boot", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                                 "/dev", "/proc", "/sys", "/run"})
        out.push_back({std::string(top), std::string(top), Guard::SystemAndInside});
#endif
    return out;
}

std::optional<std::string> refuse_protected(const std::string& canonical) {
    for (const ProtectedFolder& folder : protected_folders()) {
        Result<std::string> real = platform::canonical_path(folder.path);
        if (!real) continue;
        if (path_within(*real, canonical)) {
            if (folder.guard == Guard::UserFolder)
                return fmt::format("待删除目录包含受保护的 {} 文件夹，已拒绝删除。请选择具体项目子文件夹。", folder.label);
            return fmt::format("仓库目录包含系统用户目录 {}，已拒绝删除。", folder.label);
        }
        if (folder.guard == Guard::SystemAndInside && path_within(canonical, *real))
            return fmt::format("仓库目录位于受保护的系统目录 {} 内，已拒绝删除。", folder.label);
    }
    return std::nullopt;
}

// Every git run of the check reads a folder that is about to be destroyed,
// whose configuration may name programs: none of them may start, nor a
// fetch of an object the repository lacks.
Result<std::string> run_check_git(const std::string& folder, std::vector<std::string> args) {
    return run_git_with_env(folder, hardened_git_args(std::move(args)), no_transport_env());
}

std::optional<std::string> trimmed_output(const std::string& folder, std::vector<std::string> args) {
    Result<std::string> out = run_check_git(folder, std::move(args));
    if (!out) return std::nullopt;
    return std::string(trim(*out));
}

// The status without the repository's own filters (status_program_overrides):
// a file they would have cleaned is compared by its bytes, so it shows as
// changed unless its bytes are exactly what git already holds; the check can
// only warn of more changes than there are, never call unsaved work clean.
// The hardened prefix comes last, so its settings win over the user's. A
// populated submodule is refused by the scan; its working tree, run by its
// own configuration, is left alone here. The records name files as git
// wrote them, whatever their encoding.
Result<std::string> repository_status(const std::string& folder) {
    Result<ConfigOverrides> overrides = status_program_overrides(folder);
    if (!overrides) return overrides.take_failure();
    std::vector<std::string> args = std::move(overrides->args);
    for (std::string& arg :
         hardened_git_args({"status", "--porcelain=v1", "-z", "--untracked-files=all", "--ignore-submodules=dirty"}))
        args.push_back(std::move(arg));
    EnvPairs env = std::move(overrides->env);
    for (platform::EnvVar& pair : no_transport_env()) env.push_back(std::move(pair));
    Result<GitOutput> run = run_git_process(folder, args, env, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    if (run->exit_code != 0) return Failure{git_failure_text(args, run.value())};
    return std::move(run->stdout_bytes);
}

// Step 10: what the folder's .git says; none for a plain folder.
Result<std::optional<GitFacts>> repository_facts(std::string_view requested, const std::string& canonical) {
    const std::string dot_git = platform::join_path(canonical, ".git");
    Result<platform::ItemMetadata> item = platform::item_metadata_no_follow(dot_git);
    if (!item) return Failure{fmt::format("无法检查仓库的 .git 目录：{}", item.error())};
    if (item->kind == FileKind::Missing) {
        Result<std::string> root = resolve_repo_root(requested);
        if (!root) {
            if (root.error().starts_with(kNotARepositoryPrefix)) return std::optional<GitFacts>();
            return Failure{fmt::format("无法确认此文件夹是否位于其他 Git 仓库内，已拒绝删除：{}", root.error())};
        }
        return Failure{fmt::format("此文件夹虽没有 .git，但它位于其他 Git 仓库 {} 内，已拒绝整夹删除。", *root)};
    }
    if (item->kind != FileKind::Directory) return Failure{"只允许删除独立的普通仓库；链接工作区或 .git 链接已拒绝。"};

    Result<std::string> git_dir = platform::canonical_path(dot_git);
    if (!git_dir) return Failure{fmt::format("无法核对仓库的 .git 目录：{}", git_dir.error())};
    if (!path_within(*git_dir, canonical)) return Failure{"仓库的 .git 目录位于其他位置，已拒绝删除。"};
    Result<std::string> root = resolve_repo_root(requested);
    if (!root) return root.take_failure();
    if (!platform::same_components(*root, canonical)) return Failure{"所选目录不是仓库根目录，已拒绝删除。"};
    Result<std::string> worktrees = run_check_git(canonical, {"worktree", "list", "--porcelain", "-z"});
    if (!worktrees) return worktrees.take_failure();
    if (parse_worktree_records(*worktrees).size() != 1)
        return Failure{"此仓库还关联其他工作区；请先在 Git 中移除关联工作区。"};
    Result<std::string> status = repository_status(canonical);
    if (!status) return status.take_failure();

    GitFacts facts;
    facts.git_dir = std::move(*git_dir);
    facts.status = std::move(*status);
    facts.head = trimmed_output(canonical, {"rev-parse", "--verify", "HEAD"});
    facts.branch = trimmed_output(canonical, {"symbolic-ref", "--quiet", "HEAD"});
    return std::optional<GitFacts>(std::move(facts));
}

}  // namespace

bool path_within(std::string_view inner, std::string_view outer) {
    std::optional<std::string> current{std::string(inner)};
    while (current && !current->empty()) {
        if (platform::same_components(*current, outer)) return true;
        std::optional<std::string> parent = platform::parent_path(*current);
        if (!parent || *parent == *current) break;
        current = std::move(parent);
    }
    return false;
}

Result<FolderDeletePlan> check_folder_deletable(std::string_view requested_path, const ScanLimits& limits) {
    for (std::string_view variable : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR"}) {
        if (platform::get_env(variable)) return Failure{fmt::format("检测到 {} 环境覆盖，已拒绝删除仓库。", variable)};
    }
    if (!platform::is_absolute_path(requested_path) || !platform::final_component(requested_path) ||
        has_parent_component(requested_path))
        return Failure{"仓库路径必须是完整的普通文件夹路径。"};

    Result<platform::ItemMetadata> folder = platform::item_metadata_no_follow(requested_path);
    if (!folder) return Failure{fmt::format("无法检查仓库文件夹：{}", folder.error())};
    if (folder->kind == FileKind::Missing)
        return Failure{"仓库文件夹已不存在。请切换到“全部仓库”，右击该记录选择“从最近仓库移除（保留文件）”。"};
    if (folder->kind != FileKind::Directory) return Failure{"仓库路径不是普通文件夹，已拒绝删除。"};

    for (std::optional<std::string> up = platform::parent_path(requested_path); up && !up->empty();) {
        Result<platform::ItemMetadata> item = platform::item_metadata_no_follow(*up);
        if (!item) return Failure{fmt::format("无法核对仓库上级目录：{}", item.error())};
        if (item->kind == FileKind::Missing)
            return Failure{fmt::format("无法核对仓库上级目录：{}", platform::not_found_message())};
        if (item->kind != FileKind::Directory) return Failure{"仓库路径经过链接或重解析目录，已拒绝删除。"};
        std::optional<std::string> next = platform::parent_path(*up);
        if (next == up) break;
        up = std::move(next);
    }

    Result<std::string> canonical = platform::canonical_path(requested_path);
    if (!canonical) return Failure{fmt::format("无法核对仓库路径：{}", canonical.error())};
    if (!is_valid_utf8(*canonical)) return Failure{"仓库实际路径无法完整显示，已拒绝删除。"};

    std::optional<std::string> parent = platform::parent_path(*canonical);
    if (!parent || parent->empty()) return Failure{"无法核对仓库上级目录，已拒绝删除。"};
    Result<platform::FileIdentity> parent_identity = file_identity(*parent);
    if (!parent_identity) return parent_identity.take_failure();

    for (const Result<std::string>& own :
         {platform::current_directory(), platform::executable_path(), platform::temp_folder()}) {
        if (!own) continue;
        Result<std::string> real = platform::canonical_path(*own);
        if (real && path_within(*real, *canonical)) return Failure{"当前程序或其工作目录位于该仓库内，已拒绝删除。"};
    }
    if (std::optional<std::string> refused = refuse_protected(*canonical)) return Failure{*refused};

    Result<std::optional<GitFacts>> git = repository_facts(requested_path, *canonical);
    if (!git) return git.take_failure();

    Result<FolderScan> scan = scan_delete_folder(*canonical, limits);
    if (!scan) return scan.take_failure();

    std::optional<std::string> name = platform::final_component(*canonical);
    if (!name || !is_valid_utf8(*name)) return Failure{"仓库文件夹名称无法安全显示。"};

    FolderDeletePlan plan;
    plan.requested_path = std::string(requested_path);
    plan.canonical_path = std::move(*canonical);
    plan.folder_name = std::move(*name);
    plan.entries = std::move(scan->entries);
    plan.git = std::move(*git);
    plan.parent_identity = *parent_identity;
    plan.folder_identity = scan->identity;
    plan.file_count = scan->file_count;
    plan.byte_total = scan->byte_total;
    return plan;
}

}  // namespace tovik
