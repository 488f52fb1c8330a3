#pragma once
// The top panel: the repository picker bar, the clone dialog below it while
// it is open (form, options with the branch chooser, target preview, listing
// error, then the clone's progress or the authentication line), and the
// toolbar.

#include <optional>
#include <string>
#include <vector>

#include "identity/identity_types.hpp"
#include "ui/window_port.hpp"

namespace tovik {
struct App;
}

namespace tovik::ui {

// The body of the top panel, every frame.
void show_top_panel(App& app, WindowPort& port);

// The branch combo's content: the remote's default, then the listed names.
void clone_branch_rows(std::optional<std::string>& choice, const std::vector<std::string>& branches,
                       const std::optional<std::string>& default_branch, bool listing_running);

// The identity combo's content: following the active identity, then one
// row per saved identity.
void clone_identity_rows(std::optional<std::string>& choice, const std::vector<IdentityProfile>& rows);

// The progress row: the label, and a bar only when a percentage is known.
void show_clone_progress(const std::string& text, std::optional<float> fraction);

}  // namespace tovik::ui
