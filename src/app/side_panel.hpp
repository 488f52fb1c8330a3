#pragma once
// The side panel's body: heading, the workspace tabs, the identity picker,
// the branch lists' place, the recent-repository section and the closing
// hint or the current repository's box. The rules here need no window; the
// drawing is in side_panel_view.cpp.

#include <array>
#include <string>
#include <string_view>

namespace tovik {

struct App;

// The tab labels, numbered as WorkspaceTab.
inline constexpr std::array<std::string_view, 5> kWorkspaceTabLabels = {"文件状态", "提交图谱", "分支", "配置", "关于"};

// The identity drop-down's closed text: the active profile's label, or
// "尚未启用身份" when none is active or its profile is missing.
std::string identity_picker_text(const App& app);

// The drop-down's width: the available width minus 8, at least 80 points.
float identity_picker_width(float available);

// The "创建身份" button: the configuration tab with an empty identity form.
void begin_new_identity(App& app);

}  // namespace tovik
