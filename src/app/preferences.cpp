/*
 * Reads, encodes and saves the auto-fetch preferences as a JSON record with autoFetch and
 * fetchIntervalSeconds, and connects them to the remote monitor. A missing file reads as default
 * Preferences, and a malformed one is reported and not overwritten. Saving writes the bytes
 * through a uniquely named temporary file in the target folder, with an atomic replace.
 * apply_auto_fetch_row asks for an immediate fetch when the switch turns auto-fetch on, and saves
 * when the switch or the interval changed.
 */
#include "app/preferences.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "platform/fs.hpp"
#include "settings/settings.hpp"
#include "sync/remote_monitor.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {
// Gives each save its own temporary name within the process, even when saves run at the same time.
std::atomic<uint64_t> g_temp_counter{0};

// Never destroyed, like every constant a worker may read while the program
// exits.
const json::RecordShape& kPreferencesShape = *new json::RecordShape{
    "Preferences", {{"autoFetch", false}, {"fetchIntervalSeconds", false}}, false};
}  // namespace

uint64_t clamp_fetch_interval(uint64_t seconds) {
    return std::clamp(seconds, kMinFetchIntervalSecs, kMaxFetchIntervalSecs);
}

Result<Preferences> read_preferences(const std::string& path) {
    Result<std::optional<std::string>> bytes = platform::read_file_if_exists(path);
    if (!bytes) return Failure{fmt::format("无法读取偏好设置 {}：{}", path, bytes.error())};
    Preferences prefs;
    // A missing file is no error: the default-constructed Preferences are returned.
    if (!bytes->has_value()) return prefs;

    auto invalid = [&](const std::string& reason) {
        return Failure{fmt::format("偏好设置文件 {} 无效：{}（原文件未覆盖）", path, reason)};
    };
    Result<json::Document> doc = json::parse(**bytes);
    if (!doc) return invalid(doc.error());
    json::Reader reader(*doc);
    Status read = reader.record(doc->root(), kPreferencesShape, [&](size_t field, const json::Value& v) -> Status {
        // Field indexes follow kPreferencesShape: 0 is autoFetch, and anything else is
        // fetchIntervalSeconds.
        if (field == 0) {
            Result<bool> value = reader.boolean(v);
            if (!value) return value.take_failure();
            prefs.auto_fetch = *value;
        } else {
            Result<uint64_t> value = reader.u64(v);
            if (!value) return value.take_failure();
            // The interval is stored as read; encode_preferences clamps it when it is saved.
            prefs.fetch_interval_seconds = *value;
        }
        return ok_status();
    });
    if (!read) return invalid(read.error());
    return prefs;
}

Result<std::string> encode_preferences(const Preferences& prefs) {
    json::OrderedJson object = json::OrderedJson::object();
    object["autoFetch"] = prefs.auto_fetch;
    // Example: a value below kMinFetchIntervalSecs is written as that minimum, and one above
    // kMaxFetchIntervalSecs as that maximum.
    object["fetchIntervalSeconds"] = clamp_fetch_interval(prefs.fetch_interval_seconds);
    return json::write_pretty(object);
}

Status save_preferences_to(const std::string& path, const Preferences& prefs) {
    Result<std::string> bytes = encode_preferences(prefs);
    if (!bytes) return Failure{fmt::format("无法序列化偏好设置：{}", bytes.error())};

    std::optional<std::string> folder = platform::parent_path(path);
    // A bare file name has no parent, so the temporary file goes into the current directory.
    const std::string dir = folder && !folder->empty() ? *folder : std::string(".");
    if (Status s = platform::create_directories(dir); !s) {
        return Failure{fmt::format("无法保存偏好设置 {}：{}", path, s.error())};
    }
    std::optional<std::string> name = platform::final_component(path);
    // A file name that is not valid UTF-8 changes only the temporary name; the target path stays
    // as it is.
    const std::string file_name = name && is_valid_utf8(*name) ? *name : std::string("preferences");
    const uint64_t n = g_temp_counter.fetch_add(1);
    // Example: prefs.json in process 4242 with counter 7 gives .prefs.json.tmp.4242.7 in the same
    // folder.
    const std::string temp =
        platform::join_path(dir, fmt::format(".{}.tmp.{}.{}", file_name, platform::current_process_id(), n));
    if (std::optional<platform::ReplaceFailure> failure = platform::replace_file_atomically(path, temp, *bytes)) {
        return Failure{fmt::format("无法保存偏好设置 {}：{}", path, failure->message)};
    }
    return ok_status();
}

Status save_preferences(const Preferences& prefs) {
    Result<std::string> path = preferences_file_path();
    if (!path) return path.take_failure();
    return save_preferences_to(*path, prefs);
}

Preferences current_preferences(const App& app) {
    return Preferences{app.sync.monitor.auto_fetch, static_cast<uint64_t>(app.sync.monitor.fetch_interval_secs.count())};
}

void set_auto_fetch_interval(App& app, uint64_t seconds, std::chrono::steady_clock::time_point now) {
    set_fetch_interval(app.sync.monitor, seconds, now);
}

void apply_auto_fetch_row(App& app, AutoFetchRowChange change, std::chrono::steady_clock::time_point now) {
    // A fetch is requested at now only when the switch changed, auto-fetch is on, no fetch is
    // running and the monitor has a context.
    if (change.switch_changed && app.sync.monitor.auto_fetch && !app.sync.monitor.fetch_running() &&
        app.sync.monitor.context.has_value()) {
        app.sync.monitor.fetch_requested = true;
        app.sync.monitor.next_fetch_at = now;
    }
    // Only a switch change or an interval marked for saving writes the file; a save failure is
    // reported but does not undo the change.
    if (!change.switch_changed && !change.interval_to_save) return;
    if (Status s = save_preferences(current_preferences(app)); !s) {
        set_status(app, fmt::format("保存自动获取设置失败：{}", s.error()));
    }
}

}  // namespace tovik
