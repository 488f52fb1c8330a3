#pragma once
// The branches tab's body with its new-branch form, and the side panel's
// branch part: the entry for all branches and the two branch lists, whose
// one action of the frame is carried out once both are drawn.

#include <string>

namespace tovik {

struct App;

// "分支": the current branch, the new-branch form, a row per local branch
// (a click shows its history, a double-click switches to it) and a row per
// remote-tracking branch.
void show_branches_body(App& app);

// A name field and "创建并切换" in one row.
void show_new_branch_form(App& app);

// One remote-tracking branch of the branches tab: its name and commit, "查看"
// and "检出…".
void show_remote_checkout_entry(App& app, const std::string& remote_branch, const std::string& commit_id);

// The side panel's branch part, drawn only while a snapshot is open.
void show_sidebar_branches(App& app);

}  // namespace tovik
