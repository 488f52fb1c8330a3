#pragma once
// The contents of the branch windows. Each is drawn
// from its state (which it edits: the typed text and the check boxes) and the
// facts the host worked out for this frame, and reports the two clicks of
// the frame: cancel and confirm. The host decides what they lead to.

#include "branches/branch_dialog_rules.hpp"
#include "branches/branch_types.hpp"

namespace tovik::ui {

// `switch_existing` is the third click: "切换已有本地分支".
void show_checkout_remote_dialog(CheckoutRemoteDialog& state, const CheckoutFacts& facts, bool busy, float width,
                                 bool& cancel, bool& switch_existing, bool& confirm);

void show_create_remote_branch_dialog(CreateRemoteBranchDialog& state, const CreateRemoteFacts& facts, bool busy,
                                      float width, bool& cancel, bool& confirm);

void show_set_upstream_dialog(SetUpstreamDialog& state, bool target_current, bool busy, float width, bool& cancel,
                              bool& confirm);

void show_delete_branch_dialog(BranchTargetDialog& state, bool unchanged, bool busy, float width, bool& cancel,
                               bool& confirm);

void show_rename_branch_dialog(BranchTargetDialog& state, const RenameFacts& facts, bool busy, float width,
                               bool& cancel, bool& confirm);

}  // namespace tovik::ui
