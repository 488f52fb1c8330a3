// Stand-ins for the branch operations on the server until the branch
// feature provides them: each refuses with the same text and changes
// nothing else.

#include "branches/branch_types.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "util/not_provided.hpp"
#include "app/branch_actions.hpp"

namespace tovik {

namespace {
void refuse(App& app) { set_status(app, std::string(kNotYetProvided)); }
}  // namespace

void open_create_remote_branch_dialog(App& app, const std::string&) { refuse(app); }
void start_create_remote_branch(App& app, CreateRemoteBranchRequest) { refuse(app); }
void start_rename_remote_branch(App& app, RenameRemoteBranchRequest) { refuse(app); }

}  // namespace tovik
