// Stand-ins for synchronisation and the remote monitor until that feature is
// provided: each refuses with the same text, or answers nothing where it has
// no way to refuse, and changes nothing else.

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "util/not_provided.hpp"
#include "sync/sync_types.hpp"
#include "app/sync_actions.hpp"

namespace tovik {

namespace {
Failure not_provided() { return Failure{std::string(kNotYetProvided)}; }
}  // namespace

Result<PushPlan> build_push_plan(const RepoSnapshot*) { return not_provided(); }
void push_to_selected_branches(OperationSender sender, PushPlan, std::optional<IdentityProfile>) {
    sender.send(not_provided());
}
void push_selected_commits(OperationSender sender, SelectivePushPlan, std::optional<IdentityProfile>) {
    sender.send(not_provided());
}
void undo_prepush_commit(OperationSender sender, PushPlan, std::string, std::optional<IdentityProfile>) {
    sender.send(not_provided());
}

}  // namespace tovik
