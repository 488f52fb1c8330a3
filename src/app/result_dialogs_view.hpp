#pragma once
// The result window (the outcome or refusal of the last operation, with the
// offers to initialise the folder or to clone) and the notice window (a hint
// that follows a success), their contents and their hosting at the end of
// the frame.

#include <string>

#include "ui/dialog_rules.hpp"
#include "ui/window_port.hpp"

namespace tovik {
struct App;
}

namespace tovik::ui {

inline constexpr char kNoticeDialogId[] = "tovik-notice-dialog";
inline constexpr char kResultDialogId[] = "tovik-result-dialog";

// What the result window's buttons asked for in this frame.
struct ErrorDialogFlags {
    bool close = false;
    bool initialise = false;
    bool clone = false;
};

// The result window's content: heading, scrolling text, buttons.
void error_dialog(const ErrorDialogInputs& inputs, ErrorDialogFlags& flags);
// The scrolling part: the hint alone when there is one, else the message.
void error_dialog_text(const ErrorDialogInputs& inputs, float width, float max_height);
// "关闭", then "初始化 Git 仓库" when offered, then "克隆远程仓库" for a folder
// that is no repository.
void error_dialog_buttons(const ErrorDialogInputs& inputs, ErrorDialogFlags& flags);

// The notice window's content callback and content.
void notice_window(const std::string& hint, bool& close);
void notice_dialog(const std::string& hint, bool& close);

// The hosting, in this order after the other modal windows. Neither takes
// its text out of App while shown; each clears it when the window closes.
// Closing the notice returns the status line to "就绪"; the result window's
// initialise button starts the initialise job for the waiting folder.
void show_notice_window(App& app, WindowPort& port);
void show_result_window(App& app, WindowPort& port);

}  // namespace tovik::ui
