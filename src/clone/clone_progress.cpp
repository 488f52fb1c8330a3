/*
 * Turns git's clone progress on standard error into progress messages. Each line gets a phase
 * label, then the digits right before its first "%" give a percentage and a fraction.
 * CloneProgressRelay feeds bytes through a line splitter under its mutex. It drops its sender once
 * a send fails or finish runs, so later feeds return at once.
 */
#include "clone/clone_progress.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "util/text.hpp"

namespace tovik {

namespace {

struct Phase {
    std::string_view marker;
    std::string_view label;
};

// After the first row, which must begin the line, a marker may stand
// anywhere: the server's own progress lines arrive behind "remote: ".
constexpr std::array<Phase, 7> kPhases = {{
    {"Enumerating objects", "枚举对象"},
    {"Counting objects", "统计对象"},
    {"Compressing objects", "压缩对象"},
    {"Receiving objects", "接收对象"},
    {"Resolving deltas", "解析增量"},
    {"Updating files", "检出文件"},
    {"Checking out files", "检出文件"},
}};

std::optional<std::string_view> phase_label(std::string_view line) {
    // Only counts at the very start of a line, and is checked before the phase table.
    if (starts_with(line, "Cloning into")) return std::string_view("连接远程");
    for (const Phase& phase : kPhases) {
        // The first marker in table order wins.
        if (line.find(phase.marker) != std::string_view::npos) return phase.label;
    }
    return std::nullopt;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The number written right before the first "%", capped at 100.
std::optional<unsigned> percentage(std::string_view line) {
    const size_t percent = line.find('%');
    if (percent == std::string_view::npos) return std::nullopt;
    size_t begin = percent;
    while (begin > 0 && is_ascii_digit(line[begin - 1])) --begin;
    unsigned value = 0;
    // A "%" with no digit right before it, or digits parse_u32 rejects, yields no percentage.
    if (begin == percent || !parse_u32(line.substr(begin, percent - begin), value)) return std::nullopt;
    return std::min(value, 100u);
}

}  // namespace

std::optional<CloneProgress> clone_progress_of_line(std::string_view line) {
    const std::optional<std::string_view> label = phase_label(line);
    if (!label) return std::nullopt;
    const std::optional<unsigned> p = percentage(line);
    if (!p) return CloneProgress{std::string(*label), std::nullopt};
    // For example, 45 gives "接收对象 45%" and 0.45.
    return CloneProgress{fmt::format("{} {}%", *label, *p), static_cast<float>(*p) / 100.0f};
}

void parse_clone_progress(const Sender<CloneProgress>& progress_tx, std::string_view line) {
    if (std::optional<CloneProgress> message = clone_progress_of_line(line)) (void)progress_tx.send(std::move(*message));
}

std::string CloneLineSplitter::trimmed_line(std::string_view piece) {
    return std::string(trim(decode_utf8_lossy(piece)));
}

void CloneProgressRelay::feed(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tx_) return;
    const bool wanted = splitter_.feed(bytes, [this](std::string line) {
        std::optional<CloneProgress> message = clone_progress_of_line(line);
        // A line with no message still counts as wanted; only a failed send stops the cutting.
        return !message || tx_->send(std::move(*message));
    });
    // With the sender gone, every later feed returns at the check above.
    if (!wanted) tx_.reset();
}

void CloneProgressRelay::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tx_) return;
    splitter_.finish([this](std::string line) {
        parse_clone_progress(*tx_, line);
        return true;
    });
    tx_.reset();
}

}  // namespace tovik
