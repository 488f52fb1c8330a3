#pragma once
// Opening a changed file, its version in HEAD, or its place in the file
// manager. Every path reaches the desktop as data (see platform/desktop.hpp),
// never inside a command line that a shell would read.
//
// The working-tree panel calls the App forms on the UI thread: they resolve
// the open folder to its root and show any failure in the result dialog;
// success shows nothing. The forms taking a root do the work and return the
// failure text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "util/result.hpp"

namespace tovik {

// A HEAD version above this size is not copied out.
inline constexpr uint64_t kHeadVersionMaxBytes = 64ull * 1024 * 1024;

// How a path is opened with its default program.
platform::LaunchCommand default_app_command(const std::string& path,
                                            const platform::DesktopLaunchers& launchers = platform::system_launchers());

// Starts the program with each argument as one argument, without waiting.
// Failure: "无法调用 {}：{}" with the program and the system's error text.
Status spawn_program(const std::string& program, const std::vector<std::string>& args);

// Opens the path with its default program; failure as spawn_program.
Status open_with_default_app(const std::string& path,
                             const platform::DesktopLaunchers& launchers = platform::system_launchers());

// Opens the working-tree file with its default program, or reports
// "文件已不在工作区中：{}" when it is gone.
Status open_worktree_file(const std::string& root, const std::string& relative,
                          const platform::DesktopLaunchers& launchers = platform::system_launchers());

// Copies the file's HEAD version into a new folder
// "tovik-head-{pid}-{ns}-{counter}" of the temporary folder and opens the copy.
// Returns the copy's path on success.
Result<std::string> open_head_version(const std::string& root, const std::string& relative,
                                      const platform::DesktopLaunchers& launchers = platform::system_launchers());

// Shows the file selected in the file manager; when it no longer exists,
// opens its nearest existing parent folder instead.
Status reveal_in_explorer(const std::string& root, const std::string& relative,
                          const platform::DesktopLaunchers& launchers = platform::system_launchers());

}  // namespace tovik
