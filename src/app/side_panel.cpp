/*
 * Window-free rules for the side panel: the identity picker's closed text and clamped width, and
 * the new-identity action, which switches to the Settings tab before emptying the identity form.
 */
#include "app/side_panel.hpp"

#include <algorithm>

#include "settings/settings.hpp"
#include "app/app.hpp"
#include "app/identity_editor_actions.hpp"

namespace tovik {

std::string identity_picker_text(const App& app) {
    if (const IdentityProfile* active = active_profile(app.identity.identity_store)) return active->label;
    return "尚未启用身份";
}

float identity_picker_width(float available) { return std::max(available - 8.0f, 80.0f); }

void begin_new_identity(App& app) {
    app.repo.selected_tab = WorkspaceTab::Settings;
    load_profile_into_form(app, nullptr);
}

}  // namespace tovik
