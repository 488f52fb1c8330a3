#pragma once
// preferences.json: the automatic-fetch switch and interval. Read once at
// start-up, written after each change of the toolbar's automatic-fetch row.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tovik {

struct App;

struct Preferences {
    bool auto_fetch = true;
    uint64_t fetch_interval_seconds = 30;
};

inline constexpr uint64_t kMinFetchIntervalSecs = 5;
inline constexpr uint64_t kMaxFetchIntervalSecs = 3600;

uint64_t clamp_fetch_interval(uint64_t seconds);

// Reads the file at `path`: defaults when it does not exist; otherwise
// "无法读取偏好设置 {}：{}" or "偏好设置文件 {} 无效：{}（原文件未覆盖）". The interval
// is returned as stored (not clamped).
Result<Preferences> read_preferences(const std::string& path);

// The exact bytes of the file (interval clamped).
Result<std::string> encode_preferences(const Preferences& prefs);

// Saves to preferences_file_path(); the failure is one of "无法定位用户配置目录",
// "无法序列化偏好设置：{}" or "无法保存偏好设置 {}：{}".
Status save_preferences(const Preferences& prefs);
Status save_preferences_to(const std::string& path, const Preferences& prefs);

// The preferences as App holds them.
Preferences current_preferences(const App& app);

// Applies a new interval the way the interval field does: clamped; when it
// differs it is stored and, unless a fetch is requested or running, the next
// automatic fetch moves to now plus the interval.
void set_auto_fetch_interval(App& app, uint64_t seconds, std::chrono::steady_clock::time_point now);

// What the automatic-fetch row reported this frame.
struct AutoFetchRowChange {
    bool switch_changed = false;
    bool interval_to_save = false;
};

// The automatic-fetch row's work after its widgets: switching on while the
// monitor watches a repository and no fetch runs asks for a fetch now; a
// changed switch or a finished interval edit saves the file, a failed save
// reported as "保存自动获取设置失败：{}". The values in memory stay as the user set them.
void apply_auto_fetch_row(App& app, AutoFetchRowChange change, std::chrono::steady_clock::time_point now);

}  // namespace tovik
