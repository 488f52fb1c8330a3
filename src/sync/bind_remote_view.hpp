#pragma once
// The bind-remote window's content: the address of a remote repository for a
// repository that has none, bound as `origin` alone or with a push right
// after. Drawn from what the host prepared for the frame; it edits the
// address in place and reports the button pressed.

#include <optional>
#include <string>

#include "sync/pull_push.hpp"

namespace tovik::ui {

struct BindRemoteDialogItems {
    std::string repo_path;
    std::optional<std::string> identity_label;  // the active identity's
    bool has_commit = false;
};

// Heading, repository, address field, the identity and commit notes, then
// the buttons. `action` is left alone unless a button is pressed.
void bind_remote_dialog(const BindRemoteDialogItems& items, std::string& address, BindRemoteAction& action);

// "取消", "仅绑定", "绑定并推送", each enabled as bind_remote_button_states says.
void bind_remote_buttons(BindRemoteAction& action, const std::string& address, bool has_commit,
                         const std::optional<std::string>& identity_label);

}  // namespace tovik::ui
