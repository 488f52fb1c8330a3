/*
 * Reads the settings that name programs git would run while listing status (core.fsmonitor and a
 * filter driver's clean, process and required keys) and builds command-line overrides that put the
 * system, global or command value in place of the repository's. read_scoped_settings runs `git
 * config --get-regexp` with scopes and NUL separators, and parse_scoped_settings splits its output
 * into records. status_program_overrides then folds those records per key and per driver, and
 * add_override writes each override either as an argument or as an environment variable.
 */
#include "git/repository_settings.hpp"

#include <map>
#include <utility>

#include <fmt/format.h>

#include "git/git_commands.hpp"

namespace tovik {

namespace {

// What one key says: whether the repository set it, and the user's or the
// system's value in effect behind it.
struct KeyValues {
    // Set when any entry for the key comes from a scope that repository_scope accepts.
    bool from_repository = false;
    // The value from a non-repository scope; entries come in git's reading order, so a later one
    // replaces an earlier one.
    std::optional<std::string> user_value;
};

void add_override(ConfigOverrides& out, const std::string& key, const std::string& value) {
    // `-c` splits at the first `=`, and a driver's name may hold one:
    // `--config-env` splits at the last, and the value comes from the
    // environment.
    if (key.find('=') == std::string::npos) {
        out.args.push_back("-c");
        out.args.push_back(key + "=" + value);
        return;
    }
    // Named by how many variables `out` already holds, so each name is distinct. For example, key
    // "filter.a=b.clean" on an empty `out` gives the argument
    // "--config-env=filter.a=b.clean=TOVIK_CONFIG_VALUE_0".
    std::string variable = fmt::format("TOVIK_CONFIG_VALUE_{}", out.env.size());
    out.args.push_back(fmt::format("--config-env={}={}", key, variable));
    out.env.push_back({std::move(variable), value});
}

}  // namespace

// Any scope other than the three named, such as local or worktree, counts as the repository's own.
bool repository_scope(std::string_view scope) { return scope != "system" && scope != "global" && scope != "command"; }

// Each record is the scope and a NUL, then the origin and a NUL when `with_origins`, then the key,
// a line feed and the value, closed by a NUL. A record cut short ends the parse and is dropped.
std::vector<ScopedSetting> parse_scoped_settings(std::string_view output, bool with_origins) {
    std::vector<ScopedSetting> out;
    size_t pos = 0;
    for (;;) {
        const size_t scope_end = output.find('\0', pos);
        if (scope_end == std::string_view::npos) break;
        size_t entry_start = scope_end + 1;
        std::string_view origin;
        if (with_origins) {
            const size_t origin_end = output.find('\0', entry_start);
            if (origin_end == std::string_view::npos) break;
            origin = output.substr(entry_start, origin_end - entry_start);
            entry_start = origin_end + 1;
        }
        const size_t entry_end = output.find('\0', entry_start);
        if (entry_end == std::string_view::npos) break;
        const std::string_view entry = output.substr(entry_start, entry_end - entry_start);
        ScopedSetting setting;
        setting.scope = std::string(output.substr(pos, scope_end - pos));
        setting.origin = std::string(origin);
        // A key with no line feed was written without a value, so `value` stays empty.
        const size_t newline = entry.find('\n');
        setting.key = std::string(entry.substr(0, newline));
        if (newline != std::string_view::npos) setting.value = std::string(entry.substr(newline + 1));
        out.push_back(std::move(setting));
        pos = entry_end + 1;
    }
    return out;
}

Result<std::vector<ScopedSetting>> read_scoped_settings(const std::string& folder, std::string_view pattern,
                                                        bool with_origins) {
    std::vector<std::string> args = {"config", "--show-scope", "--null", "--get-regexp", std::string(pattern)};
    // With origins, each record gains an origin field between scope and key; parse_scoped_settings
    // learns of it through the same flag.
    if (with_origins) args.insert(args.begin() + 1, "--show-origin");
    Result<GitOutput> run = run_git_process(folder, args, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    if (run->exit_code == 0) return parse_scoped_settings(run->stdout_bytes, with_origins);
    // 1: no key matched.
    if (run->exit_code == 1 && run->stderr_bytes.empty()) return std::vector<ScopedSetting>();
    return Failure{git_failure_text(args, run.value())};
}

Result<ConfigOverrides> status_program_overrides(const std::string& folder) {
    Result<std::vector<ScopedSetting>> settings =
        read_scoped_settings(folder, R"(^(core\.fsmonitor|filter\..*\.(clean|process|required))$)");
    if (!settings) return settings.take_failure();

    std::map<std::string, KeyValues> keys;
    // Drivers by name, each with its keys' values under "clean", "process"
    // and "required".
    std::map<std::string, std::map<std::string, const KeyValues*>> drivers;
    for (const ScopedSetting& setting : *settings) {
        KeyValues& values = keys[setting.key];
        if (repository_scope(setting.scope)) {
            values.from_repository = true;
        } else {
            // A key written without a value reads as "true".
            values.user_value = setting.value.value_or("true");
        }
    }
    for (const auto& [key, values] : keys) {
        if (!key.starts_with("filter.")) continue;
        // The driver name runs from after "filter." to the last dot, so it may hold dots:
        // "filter.a.b.clean" gives driver "a.b" and key "clean". The stored pointers stay valid
        // because `keys` is not changed after this.
        const size_t dot = key.rfind('.');
        drivers[key.substr(7, dot - 7)][key.substr(dot + 1)] = &values;
    }

    ConfigOverrides out;
    // A repository-set fsmonitor takes the user's value, or "false" when only the repository set
    // it.
    if (auto monitor = keys.find("core.fsmonitor"); monitor != keys.end() && monitor->second.from_repository)
        add_override(out, monitor->first, monitor->second.user_value.value_or("false"));
    for (const auto& [driver, named] : drivers) {
        bool from_repository = false;
        // A driver is handled when the repository set any of its keys.
        for (const auto& [name, values] : named) from_repository = from_repository || values->from_repository;
        if (!from_repository) continue;
        const std::string prefix = "filter." + driver + ".";
        // An empty command runs nothing; an empty `process` also keeps git
        // from falling back to `clean`, which leaves the driver with nothing
        // to run even where the user's configuration gave it a `clean`.
        bool emptied = false;
        for (const char* command : {"clean", "process"}) {
            const auto found = named.find(command);
            if (found == named.end() || !found->second->from_repository) continue;
            emptied = emptied || !found->second->user_value;
            add_override(out, prefix + command, found->second->user_value.value_or(""));
        }
        const auto required = named.find("required");
        // When a clean or process command was left empty, required is forced to false so the
        // emptied driver is not marked required. Otherwise a repository-set required takes the
        // user's value, or false.
        if (emptied) {
            add_override(out, prefix + "required", "false");
        } else if (required != named.end() && required->second->from_repository) {
            add_override(out, prefix + "required", required->second->user_value.value_or("false"));
        }
    }
    return out;
}

}  // namespace tovik
