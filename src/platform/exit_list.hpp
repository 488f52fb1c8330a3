#pragma once
// Between the two process layers (posix/process.cpp, win32/process.cpp): the
// children that the program's exit ends. Nothing outside src/platform
// includes it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace tovik::platform::detail {

// An entry leaves under the lock before its owner lets go of the child
// (reaps it, closes its job), so what is done to an entry under the lock
// always reaches a child still held, never one whose id was taken anew.
template <typename Id>
class ExitList {
public:
    // False once the program is past its last word: the child must not run.
    bool keep(Id id) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) return false;
        children_.insert(id);
        return true;
    }

    void forget(Id id) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            children_.erase(id);
        }
        changed_.notify_all();
    }

    // The last word: no child is kept from now on; `ask` goes to every
    // child, and `stop` to those whose owners still hold them after `grace`.
    template <typename Ask, typename Stop>
    void end_all(std::chrono::milliseconds grace, Ask ask, Stop stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = true;
        for (Id id : children_) ask(id);
        (void)changed_.wait_for(lock, grace, [this] { return children_.empty(); });
        for (Id id : children_) stop(id);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<Id> children_;
    bool closing_ = false;
};

// The process-wide list. Never destroyed: a worker may still let go of its
// child while the program exits.
template <typename Id>
ExitList<Id>& exit_list() {
    static ExitList<Id>* const list = new ExitList<Id>;
    return *list;
}

}  // namespace tovik::platform::detail
