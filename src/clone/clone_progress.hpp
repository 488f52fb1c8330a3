#pragma once
// git's progress on standard error during a clone: one line per phase,
// rewritten in place with carriage returns while its percentage grows. A
// reader thread cuts the stream into lines and hands them to the clone's own
// thread, which turns each into a short progress message for the window.

#include <optional>
#include <string>
#include <string_view>

#include "clone/clone_types.hpp"
#include "platform/process.hpp"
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

// The body of the standard-error reader of one clone attempt: reads the
// pipe to its end in 4096-byte pieces, sends every line on `lines`, and
// returns every byte read. Stops reading at once when the receiver of
// `lines` is gone (the bytes read until then are returned).
std::string read_clone_progress_job(platform::PipeReader pipe, Sender<std::string> lines);

}  // namespace tovik
