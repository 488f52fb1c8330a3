// Stand-ins for the rollback until the history feature provides it: every
// call refuses with the same text and changes nothing.

#include "app/app_state.hpp"
#include "app/history_actions.hpp"
#include "history/rollback_types.hpp"
#include "util/not_provided.hpp"

namespace tovik {

void prepare_rollback_job(PrepareRollbackRequest request) {
    request.result_sender.send(Failure{std::string(kNotYetProvided)});
}

void execute_rollback_job(ExecuteRollbackRequest request) {
    request.result_sender.send(Failure{std::string(kNotYetProvided)});
}

// The history menu hands its rollback target here; nothing is checked or
// changed yet, and no task is left waiting for a result.
void start_rollback_check(App& app, const std::string&) {
    if (app.op.busy || !std::holds_alternative<std::monostate>(app.history.rollback_task) || app.repo.repo_path.empty())
        return;
    set_status(app, std::string(kNotYetProvided));
}

}  // namespace tovik
