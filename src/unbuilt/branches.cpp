// Stand-ins for the branch operations until the branch feature provides
// them: each refuses with the same text and changes nothing else.

#include "branches/branch_types.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "util/not_provided.hpp"
#include "app/branch_actions.hpp"

namespace tovik {

namespace {
void refuse(App& app) { set_status(app, std::string(kNotYetProvided)); }
Failure not_provided() { return Failure{std::string(kNotYetProvided)}; }
}  // namespace

Result<std::optional<std::string>> read_branch_upstream(const std::string&, const std::string&) {
    return not_provided();
}

void open_checkout_remote_dialog(App& app, const std::string&) { refuse(app); }
void start_create_remote_branch(App& app, CreateRemoteBranchRequest) { refuse(app); }
void start_rename_remote_branch(App& app, RenameRemoteBranchRequest) { refuse(app); }
void start_delete_remote_branch(App& app, DeleteRemoteBranchRequest) { refuse(app); }

void checkout_remote_branch_job(CheckoutRemoteBranchRequest request) { request.result_sender.send(not_provided()); }
void set_upstream_job(SetUpstreamRequest request) { request.result_sender.send(not_provided()); }

}  // namespace tovik
