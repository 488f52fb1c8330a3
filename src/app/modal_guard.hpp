#pragma once
// Checks that the feature dialogs share before their actions run.

#include <string>

namespace tovik {

struct App;

// A fetch of the open repository runs: the remote monitor's own fetch, or a
// background fetch of a recent repository whose path is the open one.
bool fetch_running_for_open_repository(const App& app);

// Remote branch operations must not race a fetch of the same repository:
// while one runs, `refusal` is reported through set_status and true is
// returned, and the caller starts nothing.
bool refuse_while_fetching(App& app, std::string refusal);

}  // namespace tovik
