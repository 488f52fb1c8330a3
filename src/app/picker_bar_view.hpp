#pragma once
// The repository picker bar at the top of the window: "打开仓库" with the
// desktop's folder dialog (or an in-window path entry where there is none),
// "克隆仓库", and the current repository and branch.

#include <functional>
#include <string>

#include "platform/desktop.hpp"

namespace tovik {
struct App;
}

namespace tovik::ui {

// Asks the user for a folder under a dialog title; modal, the frame waits.
using FolderPicker = std::function<platform::FolderPick(const std::string& title)>;

// Replaces the desktop's folder dialog for the current GUI context (tests);
// an empty function restores it.
void set_folder_picker(FolderPicker picker);

void repository_picker_bar(App& app);

}  // namespace tovik::ui
