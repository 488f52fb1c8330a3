// Stand-ins for the rollback until the history feature provides it: every
// call refuses with the same text and changes nothing.

#include "history/rollback_types.hpp"
#include "util/not_provided.hpp"

namespace tovik {

void prepare_rollback_job(PrepareRollbackRequest request) {
    request.result_sender.send(Failure{std::string(kNotYetProvided)});
}

void execute_rollback_job(ExecuteRollbackRequest request) {
    request.result_sender.send(Failure{std::string(kNotYetProvided)});
}

}  // namespace tovik
