#pragma once
// The configuration tab: the active identity's line, the binding panel, and
// the identity form with its saved identities, authentication entries,
// input grid, scope editor and actions. Also the binding panel that the
// working-tree tab shows. Everything acts through identity_editor_actions.hpp
// and binding_panel.hpp.

namespace tovik {

struct App;

// The body of the configuration tab.
void show_configuration_body(App& app);

// The binding panel in a framed group, when a snapshot is loaded and the
// form's remote was read; the spacing around it is the caller's.
void show_binding_panel(App& app);

}  // namespace tovik
