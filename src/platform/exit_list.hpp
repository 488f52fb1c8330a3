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

    // Called before the owner lets go. Once the last word has been said, the
    // owner waits here, its child not yet let go of, until `stop` has reached
    // the child: a git that heeded the ask can leave behind members of its
    // group that did not (a hook that ignores it), and only a child still
    // held keeps the group's id from being taken anew.
    void forget(Id id) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (closing_ && !stopped_ && children_.count(id) != 0) {
                ended_.insert(id);
                changed_.notify_all();
                changed_.wait(lock, [this] { return stopped_; });
            }
            children_.erase(id);
            ended_.erase(id);
        }
        changed_.notify_all();
    }

    // The last word: no child is kept from now on; `ask` goes to every
    // child, and `stop` to every child after `grace`, or as soon as each
    // child has ended, whether or not its owner was still waiting on it.
    template <typename Ask, typename Stop>
    void end_all(std::chrono::milliseconds grace, Ask ask, Stop stop) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            closing_ = true;
            for (Id id : children_) ask(id);
            (void)changed_.wait_for(lock, grace, [this] { return ended_.size() == children_.size(); });
            for (Id id : children_) stop(id);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<Id> children_;
    std::set<Id> ended_;  // their owners wait in forget
    bool closing_ = false;
    bool stopped_ = false;
};

// The process-wide list. Never destroyed: a worker may still let go of its
// child while the program exits.
template <typename Id>
ExitList<Id>& exit_list() {
    static ExitList<Id>* const list = new ExitList<Id>;
    return *list;
}

}  // namespace tovik::platform::detail
