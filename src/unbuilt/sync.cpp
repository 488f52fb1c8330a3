// Stand-ins for synchronisation and the remote monitor until that feature is
// provided: each refuses with the same text, or answers nothing where it has
// no way to refuse, and changes nothing else.

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "util/not_provided.hpp"
#include "sync/sync_types.hpp"
#include "app/sync_actions.hpp"

namespace tovik {

void start_pull_push(App& app, std::string, std::vector<std::string>) { set_status(app, std::string(kNotYetProvided)); }
void bind_origin_and_push(App& app, std::string, bool) { set_status(app, std::string(kNotYetProvided)); }

}  // namespace tovik
