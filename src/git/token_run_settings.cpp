#include "git/token_run_settings.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

struct ScopedEntry {
    std::string scope;
    std::string key;  // section and name in lower case, a URL or remote name as written
    std::string value;
};

// The output of `git config -z --show-scope --get-regexp`: "scope\0key\nvalue\0"
// per entry.
std::vector<ScopedEntry> parse_scoped_entries(std::string_view bytes) {
    std::vector<ScopedEntry> entries;
    std::vector<std::string_view> fields = split(bytes, '\0');
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        const std::string_view item = fields[i + 1];
        const size_t newline = item.find('\n');
        ScopedEntry entry;
        entry.scope = std::string(fields[i]);
        entry.key = std::string(item.substr(0, newline));
        if (newline != std::string_view::npos) entry.value = std::string(item.substr(newline + 1));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The output of `git config -z --get-urlmatch`: "key\nvalue\0" per key.
std::map<std::string, std::string> parse_matched_values(std::string_view bytes) {
    std::map<std::string, std::string> values;
    for (std::string_view item : split(bytes, '\0')) {
        if (item.empty()) continue;
        const size_t newline = item.find('\n');
        values[std::string(item.substr(0, newline))] =
            newline == std::string_view::npos ? std::string() : std::string(item.substr(newline + 1));
    }
    return values;
}

bool from_the_repository(const ScopedEntry& entry) { return entry.scope == "local" || entry.scope == "worktree"; }

// The name of an `http.` key after its optional URL; empty for other keys.
std::string http_name(std::string_view key) {
    if (!starts_with(key, "http.")) return {};
    return std::string(key.substr(key.rfind('.') + 1));
}

bool is_remote_proxy(std::string_view key) {
    return starts_with(key, "remote.") && key.size() > 13 && key.substr(key.rfind('.')) == ".proxy";
}

// What a setting keeps when the repository has none: the user's and the
// system's value, else what git does without one. An empty value is git's
// "none" for the paths, the TLS version and the cipher list.
struct Defaults {
    const char* name;
    const char* value;
};
constexpr Defaults kTrustSettings[] = {
    {"sslverify", "true"},
    {"sslcainfo", ""},
    {"sslcapath", ""},
    {"proxysslcainfo", ""},
    {"sslversion", ""},
    {"sslcipherlist", ""},
    {"schannelusesslcainfo", "false"},
    {"schannelcheckrevoke", "true"},
};

// The proxy git takes for an HTTPS address when no configuration names one:
// the environment's, lower case first; none is the empty value.
std::string environment_proxy() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        std::optional<std::string> value = platform::get_env(name);
        if (value && !value->empty()) return *value;
    }
    return {};
}

Result<GitOutput> read_config(const std::string& folder, const std::vector<std::string>& args, const EnvPairs& env) {
    Result<GitOutput> run = run_git_process(folder, args, env, kGitProbeTimeoutSecs);
    if (!run) return run.take_failure();
    // 1: nothing matched.
    if (run->exit_code != 0 && run->exit_code != 1) {
        return Failure{fmt::format("Git 命令失败：{}", trim(decode_utf8_lossy(run->stderr_bytes)))};
    }
    if (run->exit_code == 1) run->stdout_bytes.clear();
    return run;
}

}  // namespace

Result<std::vector<ConfigSetting>> token_run_settings(const std::string& folder, std::string_view url) {
    Result<GitOutput> listed =
        read_config(folder, {"config", "-z", "--show-scope", "--get-regexp", "^(http|remote)\\."}, {});
    if (!listed) return listed.take_failure();
    const std::vector<ScopedEntry> entries = parse_scoped_entries(listed->stdout_bytes);

    std::vector<const ScopedEntry*> named;
    for (const ScopedEntry& entry : entries) {
        if (!from_the_repository(entry)) continue;
        const std::string name = http_name(entry.key);
        const bool trust = std::any_of(std::begin(kTrustSettings), std::end(kTrustSettings),
                                       [&](const Defaults& d) { return name == d.name; });
        if (trust || name == "proxy" || name == "curloptresolve" || name == "followredirects" ||
            name == "extraheader" || is_remote_proxy(entry.key)) {
            named.push_back(&entry);
        }
    }
    std::vector<ConfigSetting> settings;
    if (named.empty()) return settings;

    // The user's and the system's values for the address, as git matches
    // them, read with no repository: GIT_DIR names git's own program folder,
    // which no repository is (git then reads no repository configuration).
    std::string address(trim(url));
    if (address.empty() || address.back() != '/') address += '/';
    const Result<std::string>& git = platform::git_program();
    if (!git) return Failure{git.error()};
    const std::string& program = *git;
    const std::string nowhere = program.substr(0, program.find_last_of("/\\"));
    Result<GitOutput> matched =
        read_config(folder, {"config", "-z", "--get-urlmatch", "http", address}, {{"GIT_DIR", nowhere}});
    if (!matched) return matched.take_failure();
    const std::map<std::string, std::string> user = parse_matched_values(matched->stdout_bytes);
    const auto user_value = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = user.find("http." + std::string(name));
        if (found == user.end()) return std::nullopt;
        return found->second;
    };
    const std::string proxy = user_value("proxy").value_or(environment_proxy());

    std::set<std::string> given;
    bool resolve_reset = false;
    for (const ScopedEntry* entry : named) {
        if (!given.insert(entry->key).second) continue;
        const std::string name = http_name(entry->key);
        std::string value;
        if (is_remote_proxy(entry->key) || name == "proxy") {
            value = proxy;
        } else if (name == "followredirects") {
            value = "false";
        } else if (name == "extraheader") {
            value = "";  // the caller adds its own header after these
        } else if (name == "curloptresolve") {
            value = "";
            resolve_reset = true;
        } else {
            for (const Defaults& d : kTrustSettings) {
                if (name == d.name) value = user_value(name).value_or(d.value);
            }
        }
        settings.push_back({entry->key, std::move(value)});
    }
    if (resolve_reset) {
        // The user's and the system's own host mappings, given again after
        // the reset under the most specific key for the address.
        std::vector<std::string> mappings;
        for (const ScopedEntry& entry : entries) {
            if (from_the_repository(entry) || entry.key != "http.curloptresolve") continue;
            if (entry.value.empty()) {
                mappings.clear();
            } else {
                mappings.push_back(entry.value);
            }
        }
        for (std::string& mapping : mappings)
            settings.push_back({fmt::format("http.{}.curloptResolve", address), std::move(mapping)});
    }
    return settings;
}

void append_config_settings(EnvPairs& env, size_t first, const std::vector<ConfigSetting>& settings) {
    for (size_t i = 0; i < settings.size(); ++i) {
        env.push_back({fmt::format("GIT_CONFIG_KEY_{}", first + i), settings[i].key});
        env.push_back({fmt::format("GIT_CONFIG_VALUE_{}", first + i), settings[i].value});
    }
}

}  // namespace tovik
