#pragma once
// What the result dialog, the notice dialog and the status bar show, decided
// without drawing: the result window's heading, its optional parts and
// buttons, and the one line of the status bar.

#include <optional>
#include <string>
#include <string_view>

namespace tovik {

inline constexpr std::string_view kUpstreamHintPrefix = "分支上游提示：";

// The inputs of the result window, prepared by its host from the record.
struct ErrorDialogInputs {
    std::string message;
    std::optional<std::string> upstream_hint;  // the message after "分支上游提示："
    bool not_a_repository = false;             // the message begins with "所选文件夹不是 Git 仓库："
    bool offer_init = false;                   // ... and a folder waits in init_candidate
};

ErrorDialogInputs error_dialog_inputs(std::string message, bool has_init_candidate);

std::string_view error_dialog_heading(const ErrorDialogInputs& inputs);

// The text of the scroll area: the hint alone when there is one.
std::string_view error_dialog_body(const ErrorDialogInputs& inputs);

// Content widths: screen width − 48 within 240..620 (result) and 240..520 (notice).
float error_dialog_width(float screen_width);
float notice_dialog_width(float screen_width);
// The text area of the result window: at most max(0.55 × screen height, 120).
float error_dialog_max_text_height(float screen_height);

// The first line of a status text (a carriage return before the line feed removed).
std::string_view status_first_line(std::string_view status_text);

}  // namespace tovik
