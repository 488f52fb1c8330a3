#pragma once
// Work that the program's exit must let finish: a step that leaves the
// user's files in a worse state when cut off than when run to its end, and
// that bounds its own time. The window may close at once, but the process
// ends only when every hold is released.

#include <chrono>
#include <memory>

namespace tovik {

// Held from its making until the last copy is gone.
class ExitHold {
public:
    ExitHold();

private:
    struct Count;
    std::shared_ptr<Count> count_;
};

// Waits until no hold is left; true then, false when `bound` passed first.
bool wait_for_exit_holds(std::chrono::milliseconds bound);

}  // namespace tovik
