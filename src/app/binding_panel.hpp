#pragma once
// How the bindings of repositories to identities show and change from the
// panels: the recent list's entries and labels, the configuration tab's
// binding panel, and the side panel's repository box with its button.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"

namespace tovik {

// What the file system says of a folder: as last read for the side panel
// when the folder is listed or open, else read now.
FolderFacts folder_facts_of(const App& app, const std::string& path);
// The binding of a folder, looked up through those facts.
std::optional<size_t> binding_of(const App& app, const std::string& path);
bool bound_to_identity(const App& app, const std::string& path, std::string_view identity_id);
// Reads the facts of the listed folders and the open one again when a
// second has passed since they were last read.
void refresh_folder_facts(App& app, Instant now);

// The recent list as the side panel shows it: every entry when all
// repositories are shown or no identity is active; otherwise the entries
// that are repositories, bound and confirmed for the active identity, and
// verified (or bound as public).
std::vector<std::string> visible_recent_repositories(const App& app);

// A short status label of the entry for the active identity and its hover text.
std::pair<std::string, std::string> recent_item_binding_texts(const App& app, std::string_view path);

// Binds the open repository to the active identity as a public repository,
// without a remote check.
void bind_open_repository_as_public(App& app, std::chrono::steady_clock::time_point now);

enum class PanelTone : uint8_t { Normal, Strong, Weak, Error, Success };

struct PanelLine {
    std::string text;
    PanelTone tone = PanelTone::Normal;
    bool operator==(const PanelLine&) const = default;
};

// What the binding panel shows, top to bottom.
struct BindingPanelModel {
    std::vector<PanelLine> lines;
    bool checking = false;               // the spinner row replaces the status
    std::optional<std::string> failure;  // the failure row with its "查看原因"
    bool edit_button = false;            // "编辑当前身份"
};
BindingPanelModel binding_panel_model(const App& app);

// "验证并关联当前身份" of the side panel's repository box.
void verify_and_bind_current_repository(App& app);

}  // namespace tovik
