#pragma once
// git's progress on standard error during a clone: one line per phase,
// rewritten in place with carriage returns while its percentage grows. The
// runner's reader shows the stream to a relay as it arrives, which cuts it
// into lines and turns each into a short progress message for the window.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clone/clone_types.hpp"
#include "util/channel.hpp"

namespace tovik {

// The message for one line of git's standard error: the phase label, with
// " {}%" and the fraction when a percentage directly follows digits; none
// for a line of no known phase (totals, warnings, errors).
std::optional<CloneProgress> clone_progress_of_line(std::string_view line);

// Sends the message of one line, if it has one; a gone receiver drops it.
void parse_clone_progress(const Sender<CloneProgress>& progress_tx, std::string_view line);

// Cuts a byte stream into lines at a line feed, a carriage return or both
// together. A line is decoded only once it is whole, so a character split
// between two reads stays intact; each line is trimmed and empty ones are
// dropped.
class CloneLineSplitter {
public:
    // Cuts every whole line out of what has arrived so far and hands each
    // to `emit` (bool(std::string)); false from it stops the cutting, and
    // feed then answers false: nothing more is wanted.
    template <typename F>
    bool feed(std::string_view bytes, F&& emit) {
        pending_.append(bytes);
        size_t start = 0;
        bool wanted = true;
        while (wanted) {
            const size_t end = pending_.find_first_of("\r\n", start);
            if (end == std::string::npos) break;
            wanted = deliver(std::string_view(pending_).substr(start, end - start), emit);
            start = end + 1;
        }
        pending_.erase(0, start);
        return wanted;
    }

    // The bytes after the last terminator, as a last line.
    template <typename F>
    void finish(F&& emit) {
        deliver(pending_, emit);
        pending_.clear();
    }

private:
    template <typename F>
    static bool deliver(std::string_view piece, F& emit) {
        std::string line = trimmed_line(piece);
        if (line.empty()) return true;
        return emit(std::move(line));
    }
    static std::string trimmed_line(std::string_view piece);

    std::string pending_;
};

// Follows git's error output during one clone attempt: cuts it into lines
// and sends the message of each on the progress channel. Fed on the
// runner's reader thread while the clone's own thread waits for git; once
// a send finds the receiver gone, or once finished, it sends nothing more.
class CloneProgressRelay {
public:
    explicit CloneProgressRelay(Sender<CloneProgress> progress_tx) : tx_(std::move(progress_tx)) {}

    // Safe from any thread.
    void feed(std::string_view bytes);
    // Sends the bytes after the last terminator as a last line and lets go
    // of the channel, so what a reader still feeds later goes nowhere.
    void finish();

private:
    std::mutex mutex_;
    std::optional<Sender<CloneProgress>> tx_;
    CloneLineSplitter splitter_;
};

}  // namespace tovik
