#include "clone/clone_run.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "clone/clone_progress.hpp"
#include "clone/clone_written_files.hpp"
#include "git/file_name.hpp"
#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "git/url_authority.hpp"
#include "identity/auth_env.hpp"
#include "platform/entry_removal.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/vault.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::array<std::string_view, 5> kTransportBreakMarkers = {
    "early eof", "rpc failed", "unexpected disconnect", "invalid index-pack output", "missing close_notify",
};

constexpr std::array<std::string_view, 13> kAuthFailureMarkers = {
    "authentication failed", "could not read username", "could not read password", "terminal prompts disabled",
    "invalid username or password", "access denied", "permission denied", "http 401", "http 403",
    "returned error: 401", "returned error: 403", "repository not found", "does not exist",
};

constexpr std::string_view kTransportAdvice =
    "\n\n远程在传输过程中断开了连接，已自动改用 HTTP/1.1 重试一次仍失败。可以：\n"
    "  · 稍后重试；若持续失败，改用 SSH 地址（如 git@gitee.com:用户/仓库.git）\n"
    "  · 在克隆面板勾选“浅克隆”，只取最新一次提交，显著减少传输量\n"
    "  · 检查代理、防火墙或安全软件是否中断了长时间连接";

constexpr std::string_view kAuthAdvice =
    "\n\n公开仓库可以直接匿名克隆；如果这是私有仓库，请在克隆面板选择已保存该站点令牌的身份，或到“配置 → "
    "身份与认证”重新保存令牌。";

bool contains_any(std::string_view text, const auto& markers) {
    for (std::string_view marker : markers) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

// The host part of "ssh://authority/path" as git reads it for ssh: right
// after "://", up to the first "/", "?" or "#" (web addresses are read by
// url_authority, as curl reads them).
std::string_view authority_after(std::string_view address, size_t scheme_end) {
    std::string_view rest = address.substr(scheme_end);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// How many kept files a stopped clone's text names one by one.
constexpr size_t kLeftoversNamed = 20;

// A path git listed, as text for the user: bytes that are no UTF-8 and
// control characters (a line break in a name) shown as U+FFFD.
std::string shown_path(std::string_view path) {
    std::string text = decode_utf8_lossy(path);
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            shown += "\xEF\xBF\xBD";
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

std::optional<std::string> check_clone_address(std::string_view address) {
    const bool web = starts_with(address, "https://") || starts_with(address, "http://");
    const bool ssh = starts_with(address, "ssh://");
    const bool scp = starts_with(address, "git@");
    if (!web && !ssh && !scp) return std::string(kCloneAddressFormText);
    if (web) {
        // git would send a user and token and write them into the clone's
        // configuration, however many slashes come before them.
        if (has_user_information(address)) return std::string(kCloneAddressUserInfoText);
        return std::nullopt;
    }
    // ssh takes a host that begins with "-" for one of its options.
    std::string_view host;
    if (ssh) {
        host = authority_after(address, 6);
        if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    } else {
        host = address.substr(4);
        host = host.substr(0, host.find(':'));
    }
    if (starts_with(host, "-") || starts_with(host, "[-")) return std::string(kCloneAddressInvalidText);
    return std::nullopt;
}

std::optional<std::string> clone_folder_name(std::string_view remote_url, const std::optional<std::string>& branch) {
    std::string_view rest = trim(remote_url);
    // A local path written the Windows way separates its folders with a
    // backslash too.
    while (!rest.empty() && (rest.back() == '/' || platform::is_separator(rest.back()))) rest.remove_suffix(1);
    if (rest.size() >= 4 && ends_with(rest, ".git")) rest.remove_suffix(4);
    const auto last_cut = [rest](size_t from) {
        for (size_t i = from + 1; i-- > 0;) {
            if (rest[i] == '/' || rest[i] == ':' || platform::is_separator(rest[i])) return i;
        }
        return std::string_view::npos;
    };
    std::string_view piece;
    size_t end = rest.size();
    while (end > 0) {
        const size_t cut = last_cut(end - 1);
        const size_t begin = cut == std::string_view::npos ? 0 : cut + 1;
        if (begin < end) {
            piece = rest.substr(begin, end - begin);
            break;
        }
        if (cut == std::string_view::npos) break;
        end = cut;
    }
    if (piece.empty()) return std::nullopt;
    std::optional<std::string> name = sanitize_file_name(piece);
    if (!name || !branch) return name;
    std::optional<std::string> branch_part = sanitize_file_name(*branch);
    if (!branch_part) return std::nullopt;
    return fmt::format("{}_{}", *name, *branch_part);
}

std::string clone_target_path(std::string_view clone_folder, std::string_view name) {
    const std::optional<std::string> last = platform::final_component(clone_folder);
    if (last && is_valid_utf8(*last) && *last == name) return std::string(clone_folder);
    return platform::join_path(clone_folder, name);
}

bool is_clone_auth_failure(std::string_view text) { return contains_any(ascii_lower(text), kAuthFailureMarkers); }

bool has_transport_break(std::string_view text) { return contains_any(ascii_lower(text), kTransportBreakMarkers); }

std::string transport_retry_advice(const std::vector<std::string>& args, const GitOutput& output) {
    std::string text = git_failure_text(args, output);
    const std::string lower = ascii_lower(decode_utf8_lossy(output.stderr_bytes));
    if (has_transport_break(lower)) {
        text += kTransportAdvice;
    } else if (is_clone_auth_failure(lower)) {
        text += kAuthAdvice;
    }
    return text;
}

std::string clone_refresh_failed_message(std::string_view failure) {
    return fmt::format("{}{}\n请打开克隆目录核对结果。", kRefreshFailedPrefix, failure);
}

std::vector<std::string> clone_arguments(bool force_http11, const std::string& remote_url,
                                         const std::optional<std::string>& branch, bool shallow,
                                         const std::string& target_name) {
    std::vector<std::string> args;
    if (force_http11) args.insert(args.end(), {"-c", "http.version=HTTP/1.1"});
    args.insert(args.end(), {"clone", "--progress"});
    if (branch) {
        args.insert(args.end(), {"--branch", *branch});
        if (shallow) args.emplace_back("--single-branch");
    }
    if (shallow) args.insert(args.end(), {"--depth", "1"});
    args.insert(args.end(), {"--", remote_url, target_name});
    return args;
}

namespace {

// One path of the clone's HEAD.
struct TreeEntry {
    std::string_view path;  // '/'-separated, as git lists it
    std::string_view mode;  // as git lists it ("100644", "120000", ...)
    std::string_view blob;  // the object's id
    size_t folder = 0;      // index of the folder holding it
    std::string_view name;  // its name there
    bool gitlink = false;   // a submodule's entry: git makes an empty folder there
};

// Every name on a listed path is one git could have written: nothing that
// climbs out or, on Windows, holds another separator.
bool plain_relative_path(std::string_view relative) {
    for (std::string_view part : split(relative, '/')) {
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            if (platform::is_separator(c)) return false;
        }
    }
    return true;
}

// The folders of `entries` (the target itself first), each once, a
// folder always after the one holding it, with each one's depth.
std::vector<CloneFolders::Place> tree_folders(std::vector<TreeEntry>& entries, std::vector<size_t>& depth) {
    std::vector<CloneFolders::Place> folders{CloneFolders::Place{0, std::string()}};
    depth.assign(1, 0);
    std::unordered_map<std::string_view, size_t> index{{std::string_view(), 0}};
    const auto folder_of = [&](std::string_view relative, auto& self) -> size_t {
        if (const auto found = index.find(relative); found != index.end()) return found->second;
        const size_t cut = relative.rfind('/');
        const size_t parent = cut == std::string_view::npos ? 0 : self(relative.substr(0, cut), self);
        const std::string_view name = cut == std::string_view::npos ? relative : relative.substr(cut + 1);
        folders.push_back(CloneFolders::Place{parent, std::string(name)});
        depth.push_back(depth[parent] + 1);
        index.emplace(relative, folders.size() - 1);
        return folders.size() - 1;
    };
    for (TreeEntry& entry : entries) {
        // A gitlink's folder is the clone's like any other; its entry is
        // taken as a folder of its own.
        const size_t cut = entry.path.rfind('/');
        entry.name = cut == std::string_view::npos ? entry.path : entry.path.substr(cut + 1);
        const std::string_view holder = entry.gitlink                   ? entry.path
                                        : cut == std::string_view::npos ? std::string_view()
                                                                        : entry.path.substr(0, cut);
        entry.folder = folder_of(holder, folder_of);
    }
    return folders;
}

// The files of the clone's HEAD that still hold what the checkout wrote go,
// each only while it is still what was compared; then the folders that
// leaves empty, deepest first. Everything is reached from the folders
// opened one by one from the target, never through a link.
void remove_written(CloneFolders& folders, const std::vector<size_t>& depth, const std::vector<TreeEntry>& entries,
                    const std::vector<std::optional<platform::EntryState>>& standing,
                    const std::vector<size_t>& checked, const std::vector<WrittenState>& state, CloneLeftovers& left) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!standing[i]) continue;
        const WrittenState judged = checked[i] == SIZE_MAX ? WrittenState::Differs : state[checked[i]];
        if (judged == WrittenState::Unchecked) {
            left.not_checked.emplace_back(entries[i].path);
            continue;
        }
        if (judged == WrittenState::Differs) {
            left.kept.emplace_back(entries[i].path);
            continue;
        }
        const platform::HeldFolder* folder = folders.at(entries[i].folder);
        Result<bool> removed =
            folder ? folder->remove_if_unchanged(entries[i].name, *standing[i]) : Result<bool>(false);
        if (removed && *removed) continue;
        // Changed since it was compared, or could not be reached: it stays
        // unless it is gone.
        Result<platform::EntryState> now =
            folder ? folder->entry(entries[i].name) : Result<platform::EntryState>(platform::EntryState{});
        if (!now || now->kind != platform::FileKind::Missing) left.kept.emplace_back(entries[i].path);
    }
    std::vector<size_t> order;
    for (size_t i = 1; i < folders.size(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] > depth[b]; });
    for (size_t i : order) {
        // Only a folder that is still the one found there goes.
        if (!folders.at(i)) continue;
        if (const platform::HeldFolder* holder = folders.at(folders.place(i).parent))
            (void)holder->remove_empty_child(folders.place(i).name);
    }
}

// Removes what the clone made inside the target, held as `root`. False
// when the files could not be compared: then everything stays, `.git` too.
bool remove_inside(platform::HeldFolder root, const std::string& target, CloneLeftovers& left) {
    const std::string git_dir = platform::join_path(target, ".git");
    Result<platform::EntryState> git_status = root.entry(".git");
    if (git_status && git_status->kind == platform::FileKind::Directory) {
        // The files the checkout may have written are those of the clone's
        // HEAD; anything else in the folder came from somebody else, as a
        // file the user saved there while git waited for the server.
        std::stop_source own_stop;
        Result<GitOutput> listed =
            run_git_process(target, {"ls-tree", "-r", "-z", "--full-tree", "HEAD"}, {{"GIT_DIR", git_dir}},
                            kLeftoverListingTimeoutSecs, own_stop.get_token());
        if (!listed) {
            // Without `.git` nothing would tell the clone's files from the
            // user's any more.
            left.unchecked = true;
            return false;
        }
        if (listed->exit_code == 0) {
            // "<mode> <type> <id>" TAB "<path>", NUL-ended.
            std::vector<TreeEntry> entries;
            std::vector<HeadAttributesFile> attributes;
            for (std::string_view line : split(listed->stdout_bytes, '\0')) {
                const size_t tab = line.find('\t');
                if (tab == std::string_view::npos) continue;
                const std::string_view path = line.substr(tab + 1);
                const std::vector<std::string_view> fields = split(line.substr(0, tab), ' ');
                if (fields.size() != 3 || !plain_relative_path(path)) continue;
                const std::string_view mode = fields[0];
                const bool regular = mode == "100644" || mode == "100755";
                // The attributes the checkout went by are those of the tree
                // it wrote, whatever now stands in their place.
                if (regular && (path == ".gitattributes" || ends_with(path, "/.gitattributes")))
                    attributes.push_back(HeadAttributesFile{std::string(path), std::string(fields[2])});
                entries.push_back(TreeEntry{path, mode, fields[2], 0, {}, mode == "160000"});
            }
            std::vector<size_t> depth;
            CloneFolders folders(std::move(root), tree_folders(entries, depth));
            // What stands at each path of the clone's: a file or a link may
            // be what the checkout wrote, anything else is not.
            std::vector<std::optional<platform::EntryState>> standing(entries.size());
            std::vector<WrittenFileCheck> checks;
            std::vector<size_t> checked(entries.size(), SIZE_MAX);
            for (size_t i = 0; i < entries.size(); ++i) {
                const TreeEntry& entry = entries[i];
                if (entry.gitlink) continue;
                const platform::HeldFolder* folder = folders.at(entry.folder);
                if (!folder) continue;
                Result<platform::EntryState> found = folder->entry(entry.name);
                if (!found || found->kind == platform::FileKind::Missing) continue;
                standing[i] = *found;
                if (found->kind != platform::FileKind::File && found->kind != platform::FileKind::Link) continue;
                checked[i] = checks.size();
                checks.push_back(WrittenFileCheck{entry.folder, std::string(entry.name), std::string(entry.path),
                                                  std::string(entry.blob), entry.mode == "120000", *found});
            }
            const std::optional<std::vector<WrittenState>> state =
                files_as_written(git_dir, checks, attributes, folders, kLeftoverListingTimeoutSecs);
            if (!state) {
                left.unchecked = true;
                return false;
            }
            // Only folders opened from here on are removed from: one held
            // since the files were looked at may be outside the target now.
            folders.let_go();
            remove_written(folders, depth, entries, standing, checked, *state, left);
            (void)folders.root().remove_child_tree(".git");
        } else {
            (void)root.remove_child_tree(".git");
        }
    }
    return true;
}

}  // namespace

CloneLeftovers remove_clone_leftovers(const std::string& target,
                                      const std::optional<platform::FileIdentity>& kept_folder) {
    CloneLeftovers left;
    // The target itself is held from here on: a link put in its place is
    // never entered.
    Result<platform::HeldFolder> root = platform::HeldFolder::open(target);
    if (!root) return left;
    // A folder that was there before is worked on only while it is still
    // that folder.
    if (kept_folder && !(root->identity() == *kept_folder)) return left;
    // Let go of before the target itself goes: a held folder cannot be
    // removed on every system.
    if (!remove_inside(std::move(root.value()), target, left)) return left;
    if (!kept_folder) (void)platform::remove_empty_directory(target);
    return left;
}

std::string with_leftovers_note(std::string failure, const CloneLeftovers& left, std::string_view target) {
    if (left.unchecked) failure += fmt::format("\n\n{}", fmt::format(kCloneUncheckedText, target));
    const auto name_all = [&](std::string_view lead, const std::vector<std::string>& paths) {
        if (paths.empty()) return;
        failure += fmt::format("\n\n{}", lead);
        const size_t shown = std::min(paths.size(), kLeftoversNamed);
        for (size_t i = 0; i < shown; ++i) failure += fmt::format("\n  · {}", shown_path(paths[i]));
        if (paths.size() > shown) failure += fmt::format("\n  · 以及其他 {} 个文件", paths.size() - shown);
    };
    name_all(kCloneKeptFilesText, left.kept);
    name_all(kCloneNotCheckedFilesText, left.not_checked);
    return failure;
}

namespace {

struct Target {
    std::string path;
    std::string parent;
    std::string name;
    // What was at the path before this run: nothing, or an empty folder
    // (with its identity) that the run must keep.
    std::optional<platform::FileIdentity> kept_folder;
};

Result<Target> prepare_target(std::string_view folder_text, std::string_view name) {
    std::string folder(folder_text);
    if (!platform::is_absolute_path(folder)) {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec) return Failure{fmt::format("无法读取当前目录：{}", platform::os_error_message(ec.value()))};
        const std::u8string cwd_text = cwd.u8string();
        folder = platform::join_path(std::string(cwd_text.begin(), cwd_text.end()), folder);
    }
    Target target;
    target.path = clone_target_path(folder, name);
    if (platform::path_exists(target.path)) {
        Result<std::vector<std::string>> entries = platform::list_folder(target.path);
        Result<platform::FileIdentity> identity = platform::file_identity(target.path);
        if (!entries || !entries->empty() || !identity)
            return Failure{fmt::format("目标文件夹已存在且不为空：{}", target.path)};
        target.kept_folder = *identity;
    }
    const std::optional<std::string> parent = platform::parent_path(target.path);
    if (!parent || parent->empty()) return Failure{"克隆目标没有父目录。"};
    if (Status made = platform::create_directories(*parent); !made)
        return Failure{fmt::format("无法创建目标目录：{}", made.error())};
    const std::optional<std::string> last = platform::final_component(target.path);
    if (!last || !is_valid_utf8(*last)) return Failure{"克隆目标目录无效。"};
    target.parent = *parent;
    target.name = *last;
    return target;
}

CloneLeftovers remove_partial_target(const Target& target) {
    return remove_clone_leftovers(target.path, target.kept_folder);
}

void wipe_pairs(std::optional<EnvPairs>& pairs) {
    if (!pairs) return;
    for (platform::EnvVar& pair : *pairs) platform::wipe_secret(pair.value);
}

// One git run of the clone through the runner, its progress passed on
// while it runs.
Result<GitOutput> run_clone_attempt(const std::vector<std::string>& args, const Target& target,
                                    const EnvPairs& extra_env, const Sender<CloneProgress>& progress_tx,
                                    const CloneRunOptions& options) {
    const auto relay = std::make_shared<CloneProgressRelay>(progress_tx);
    StreamCaps caps;
    caps.stderr_watch = [relay](std::string_view bytes) { relay->feed(bytes); };
    // Asked to end, git removes everything in the target folder, a file the
    // user saved there meanwhile included: it is stopped outright instead,
    // and only what it made is removed afterwards.
    caps.stop_outright = true;
    caps.on_started = options.on_child_started;
    Result<CappedGitOutput> run = run_program_process_capped(platform::git_program(), target.parent, args, extra_env,
                                                             options.timeout_secs, caps, options.stop);
    relay->finish();
    if (!run) return run.take_failure();
    return std::move(run.value().output);
}

}  // namespace

Result<RepoSnapshot> run_clone(std::string_view remote_url, std::string_view clone_folder,
                               const std::optional<IdentityProfile>& identity,
                               const std::optional<std::string>& branch, bool shallow,
                               const Sender<CloneProgress>& progress_tx, const CloneRunOptions& options) {
    if (std::optional<std::string> refused = check_clone_address(trim(remote_url))) return Failure{std::move(*refused)};
    return run_clone_unchecked(remote_url, clone_folder, identity, branch, shallow, progress_tx, options);
}

Result<RepoSnapshot> run_clone_unchecked(std::string_view remote_url, std::string_view clone_folder,
                                         const std::optional<IdentityProfile>& identity,
                                         const std::optional<std::string>& branch, bool shallow,
                                         const Sender<CloneProgress>& progress_tx, const CloneRunOptions& options) {
    const std::string url(trim(remote_url));
    const std::string_view folder = trim(clone_folder);
    if (folder.empty()) return Failure{"请输入克隆目录。"};
    const std::optional<std::string> name = clone_folder_name(url, branch);
    if (!name) return Failure{"无法从远程地址推断仓库名称，请检查地址。"};
    Result<Target> prepared = prepare_target(folder, *name);
    if (!prepared) return prepared.take_failure();
    const Target& target = prepared.value();

    Result<std::optional<EnvPairs>> auth = options.vault
                                               ? auth_env_for_url(target.parent, identity, url, *options.vault)
                                               : auth_env_for_url(target.parent, identity, url);
    if (!auth) return auth.take_failure();
    std::optional<EnvPairs> identity_env = std::move(auth.value());
    struct Wipe {
        std::optional<EnvPairs>& pairs;
        ~Wipe() { wipe_pairs(pairs); }
    } wipe{identity_env};

    bool authenticated = false;
    bool http11 = false;
    // What a clean-up before a retry had to keep stays in the way of the
    // next attempt; the final failure names it.
    CloneLeftovers kept_before;
    for (unsigned attempt = 0;; ++attempt) {
        if (attempt > 0) kept_before = remove_partial_target(target);
        const std::vector<std::string> args = clone_arguments(http11, url, branch, shallow, target.name);
        Result<GitOutput> run =
            run_clone_attempt(args, target, authenticated ? *identity_env : EnvPairs{}, progress_tx, options);
        if (!run) {
            // git was stopped (a stop request, the time limit) before it
            // could remove what it had made.
            return Failure{with_leftovers_note(run.error(), remove_partial_target(target), target.path)};
        }
        const GitOutput& output = run.value();
        if (output.exit_code == 0) {
            Result<std::string> root = resolve_repo_root(target.path);
            if (!root) return Failure{clone_refresh_failed_message(root.error())};
            return refresh_after_operation(root.value());
        }
        const std::string lower = ascii_lower(decode_utf8_lossy(output.stderr_bytes));
        if (identity_env && !authenticated && is_clone_auth_failure(lower)) {
            (void)progress_tx.send(CloneProgress{std::string(kCloneAuthRetryNotice), std::nullopt});
            authenticated = true;
            continue;
        }
        if (!http11 && has_transport_break(lower) && starts_with(ascii_lower(url), "https://")) {
            (void)progress_tx.send(CloneProgress{std::string(kCloneHttp11RetryNotice), std::nullopt});
            http11 = true;
            continue;
        }
        return Failure{with_leftovers_note(transport_retry_advice(args, output), kept_before, target.path)};
    }
}

OperationResult clone_job(CloneRequest request, const CloneRunOptions& options) {
    Result<RepoSnapshot> outcome = run_clone(request.remote_url, request.clone_folder, request.identity,
                                             request.branch, request.shallow, request.progress_tx, options);
    // The progress channel closes before the result goes out.
    { const Sender<CloneProgress> closing = std::move(request.progress_tx); }
    return OperationResult(std::move(outcome));
}

}  // namespace tovik
