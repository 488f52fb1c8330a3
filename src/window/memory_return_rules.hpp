#pragma once
// When the window hands the memory its renderer freed back to the system.
// The renderer (software OpenGL above all) allocates and frees megabytes on
// the main thread while it paints, and those freed blocks, sitting below
// the history and the snapshot, stay resident. Free memory is handed back
// after a painted frame, at most every ten seconds, and where the
// allocator says how much it holds free only when that grew by 4 MB since
// its lowest point after the last hand-back: memory that was in use and is
// free now is resident, and handing back the same free blocks again would
// only make the next frames fault them in anew.
//
// Asking the allocator and handing back run on a worker, not in the frame:
// on a fragmented heap they took tens of milliseconds, several frames'
// time. The allocator locks its own state, so they may run beside the
// frames.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "util/worker_launcher.hpp"

namespace tovik {

inline constexpr std::chrono::seconds kReturnFreeMemoryEvery{10};
inline constexpr size_t kFreedWorthReturning = 4u << 20;

// What a hand-back asks of the allocator: how many bytes it holds free
// (none where it does not say) and to give free memory back.
struct AllocatorCalls {
    std::function<std::optional<size_t>()> free_bytes;
    std::function<void()> return_free;
};

// The platform's allocator.
AllocatorCalls platform_allocator_calls();

class FreeMemoryReturn {
public:
    // Counts the first ten seconds from `start`: start-up never pays for a
    // hand-back. Hand-backs start through `launcher`, so the program's exit
    // waits for one that runs.
    FreeMemoryReturn(AllocatorCalls calls, WorkerLauncher& launcher, std::chrono::steady_clock::time_point start);

    // A frame was painted since the last step.
    void painted() { painted_ = true; }

    // Once a frame, at `now`: starts a hand-back when one is due and none
    // runs still. True when it started one.
    bool step(std::chrono::steady_clock::time_point now);

private:
    // What the hand-backs share with the frame, one worker at a time.
    struct Shared {
        AllocatorCalls calls;
        std::atomic<bool> running{false};
        size_t lowest_free = 0;
        bool returned_once = false;
        void hand_back();
    };

    std::shared_ptr<Shared> shared_;
    WorkerLauncher& launcher_;
    std::chrono::steady_clock::time_point checked_;
    bool painted_ = false;
};

}  // namespace tovik
