#include "clone/remote_branches.hpp"

#include <algorithm>
#include <atomic>
#include <map>

#include <fmt/format.h>

#include "clone/clone_run.hpp"
#include "git/git_commands.hpp"
#include "identity/auth_env.hpp"
#include "platform/entry_removal.hpp"
#include "platform/fs.hpp"
#include "platform/vault.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kHeadsPrefix = "refs/heads/";

std::atomic<uint64_t> list_dir_counter{0};

// A folder of this run's own to run git in: the program's working folder
// may lie inside a repository whose configuration git would then apply.
Result<std::string> create_list_dir() {
    Result<std::string> base = platform::temp_folder();
    if (!base) return Failure{fmt::format("无法创建临时目录：{}", base.error())};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string dir = platform::join_path(
            base.value(), fmt::format("{}{}-{}-{}", kListRemoteDirPrefix, platform::current_process_id(),
                                      platform::nanoseconds_since_epoch(), list_dir_counter.fetch_add(1)));
        bool name_taken = false;
        Status made = platform::create_private_directory(dir, &name_taken);
        if (made) return dir;
        if (!name_taken) return Failure{fmt::format("无法创建临时目录：{}", made.error())};
    }
    return Failure{"无法创建唯一的临时目录。"};
}

}  // namespace

RemoteBranchListing parse_remote_branch_listing(std::string_view output) {
    const std::string text = decode_utf8_lossy(output);
    std::optional<std::string> symbolic_default;
    std::optional<std::string> head_id;
    std::map<std::string, std::string> branches;  // name -> object id; byte order
    for (std::string_view raw : split(text, '\n')) {
        const std::string_view line = trim(raw);
        if (starts_with(line, "ref: ")) {
            const std::vector<std::string_view> words = split_words(line.substr(5));
            if (!words.empty() && words.front().size() >= kHeadsPrefix.size() + 1 &&
                starts_with(words.front(), kHeadsPrefix))
                symbolic_default = std::string(words.front().substr(kHeadsPrefix.size()));
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string_view id = trim(line.substr(0, tab));
        const std::string_view ref = trim(line.substr(tab + 1));
        if (ref == "HEAD") {
            head_id = std::string(id);
        } else if (ref.size() >= kHeadsPrefix.size() + 1 && starts_with(ref, kHeadsPrefix)) {
            const std::string_view name = trim(ref.substr(kHeadsPrefix.size()));
            if (!name.empty()) branches.emplace(std::string(name), std::string(id));
        }
    }
    RemoteBranchListing listing;
    for (const auto& [name, id] : branches) listing.branches.push_back(name);
    if (symbolic_default) {
        listing.default_branch = std::move(symbolic_default);
    } else if (head_id) {
        std::optional<std::string> first;
        for (const auto& [name, id] : branches) {
            if (id != *head_id) continue;
            if (name == "main" || name == "master") {
                listing.default_branch = name;
                break;
            }
            if (!first) first = name;
        }
        if (!listing.default_branch) listing.default_branch = std::move(first);
    }
    return listing;
}

Result<RemoteBranchListing> list_remote_branches(std::string_view remote_url,
                                                 const std::optional<IdentityProfile>& identity,
                                                 const ListRemoteOptions& options) {
    const std::string url(trim(remote_url));
    if (std::optional<std::string> refused = check_clone_address(url)) return Failure{std::move(*refused)};
    Result<std::string> dir = create_list_dir();
    if (!dir) return dir.take_failure();
    struct RemoveDir {
        const std::string& path;
        ~RemoveDir() { (void)platform::remove_entry(path); }
    } remove_dir{dir.value()};

    Result<std::optional<EnvPairs>> auth = options.vault ? auth_env_for_url(dir.value(), identity, url, *options.vault)
                                                         : auth_env_for_url(dir.value(), identity, url);
    if (!auth) return auth.take_failure();
    std::optional<EnvPairs> identity_env = std::move(auth.value());
    struct Wipe {
        std::optional<EnvPairs>& pairs;
        ~Wipe() {
            if (pairs)
                for (platform::EnvVar& pair : *pairs) platform::wipe_secret(pair.value);
        }
    } wipe{identity_env};

    const std::vector<std::string> args = {"ls-remote", "--symref", "--", url};
    Result<GitOutput> run = run_git_process(dir.value(), args, {}, options.timeout_secs);
    if (!run) return run.take_failure();
    if (run->exit_code != 0 && identity_env && is_clone_auth_failure(decode_utf8_lossy(run->stderr_bytes))) {
        run = run_git_process(dir.value(), args, *identity_env, options.timeout_secs);
        if (!run) return run.take_failure();
    }
    if (run->exit_code != 0) return Failure{git_failure_text(args, run.value())};
    return parse_remote_branch_listing(run->stdout_bytes);
}

void list_remote_branches_job(std::string remote_url, std::optional<IdentityProfile> identity,
                              Sender<Result<RemoteBranchListing>> result_tx) {
    (void)result_tx.send(list_remote_branches(remote_url, identity));
}

}  // namespace tovik
