#pragma once
// Drawing of the side panel's body (inside the panel's scrolling area).

#include <cstddef>
#include <optional>
#include <vector>

#include "identity/identity_types.hpp"
#include "ui/window_port.hpp"
#include "app/identity_actions.hpp"

namespace tovik {
struct App;
}

namespace tovik::ui {

// Heading, tabs, identity picker, the branch lists' place, the recent
// repositories, then the requests of the rows, then the closing hint (or,
// with a repository open, its box of remote and binding). Returns the
// recent rows' name labels as drawn.
std::vector<RectF> show_sidebar(App& app);

// The open identity drop-down's rows: one per profile, checked for the
// active one, with "{name} <{email}>" as hover text; a click stores its
// index in `clicked`. Without profiles: "请先在配置中创建身份".
void show_identity_picker(const IdentityStore& store, const std::vector<IdentityProfile>& profiles,
                          std::optional<size_t>& clicked);

}  // namespace tovik::ui
