/*
 * Derives the result window's heading, body and init offer from the message's leading text, and
 * sizes the dialogs from the screen. Heading prefixes are tested in a fixed order, so a refresh
 * failure outranks a pull failure, an upstream hint or a missing repository.
 */
#include "ui/dialog_rules.hpp"

#include <algorithm>

#include "git/repo_open.hpp"
#include "util/text.hpp"

namespace tovik {

ErrorDialogInputs error_dialog_inputs(std::string message, bool has_init_candidate) {
    ErrorDialogInputs in;
    // Only the text after the prefix is kept; the body shows it instead of the whole message.
    if (starts_with(message, kUpstreamHintPrefix)) in.upstream_hint = message.substr(kUpstreamHintPrefix.size());
    in.not_a_repository = starts_with(message, kNotARepositoryPrefix);
    in.offer_init = in.not_a_repository && has_init_candidate;
    in.message = std::move(message);
    return in;
}

std::string_view error_dialog_heading(const ErrorDialogInputs& in) {
    if (starts_with(in.message, kRefreshFailedPrefix)) return "操作已完成，刷新失败";
    if (starts_with(in.message, "拉取失败：")) return "拉取失败";
    if (in.upstream_hint) return "检查本地分支的上游";
    if (in.not_a_repository) return "无法打开仓库";
    return "操作失败";
}

std::string_view error_dialog_body(const ErrorDialogInputs& in) {
    return in.upstream_hint ? std::string_view(*in.upstream_hint) : std::string_view(in.message);
}

// E.g. a screen 1000 wide gives 620, one 200 wide gives 240.
float error_dialog_width(float screen_width) { return std::clamp(screen_width - 48.0f, 240.0f, 620.0f); }
float notice_dialog_width(float screen_width) { return std::clamp(screen_width - 48.0f, 240.0f, 520.0f); }
float error_dialog_max_text_height(float screen_height) { return std::max(0.55f * screen_height, 120.0f); }

std::string_view status_first_line(std::string_view text) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return text;
    std::string_view line = text.substr(0, nl);
    // Drops the carriage return of a CRLF line ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace tovik
