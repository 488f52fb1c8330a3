#pragma once
// What the program does once its window is gone, so that nothing it started
// runs on without it.

#include <chrono>

#include "util/worker_launcher.hpp"

namespace tovik {

// The most the exit waits for its holds, should one never be released.
inline constexpr std::chrono::milliseconds kExitHoldWait{180000};

// Asks every worker to stop (a read stops its git child at once, a write
// runs on), lets the work that holds the exit finish (up to
// `kExitHoldWait`, far beyond its own bound), and waits for the workers;
// then the git children of the workers still
// running are asked to end (git removes its lock files, a clone its
// half-made folder) and stopped outright, with whatever they started, after
// a short grace (also those that heeded the ask), no git child
// starts any more, and the workers get what is left of the wait to finish.
// Returns within `bound` after the holds are released.
void end_background_work(std::chrono::milliseconds bound = kWorkerExitWait);

}  // namespace tovik
