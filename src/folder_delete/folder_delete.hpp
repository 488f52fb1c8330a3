#pragma once
// The safe deletion of a repository folder as far as the shell carries it:
// the plan of the read-only check, the task with its states, and the jobs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/fs.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

struct FolderEntry {
    std::string relative_path;
    platform::FileIdentity identity;
    uint64_t size = 0;
    std::chrono::system_clock::time_point created;
    std::chrono::system_clock::time_point modified;
    bool is_dir = false;
    bool read_only = false;
    std::optional<std::pair<uint64_t, uint64_t>> fingerprint;
};

struct GitFacts {
    std::string git_dir;
    std::string status;
    std::optional<std::string> head;
    std::optional<std::string> branch;
};

struct FolderDeletePlan {
    std::string requested_path;
    std::string canonical_path;
    std::string folder_name;
    std::vector<FolderEntry> entries;
    std::optional<GitFacts> git;
    platform::FileIdentity parent_identity;
    platform::FileIdentity folder_identity;
    uint64_t file_count = 0;
    uint64_t byte_total = 0;
};

using FolderDeleteMessage = Result<FolderDeletePlan>;

namespace folder_delete {
struct Checking {
    Receiver<FolderDeleteMessage> receiver;
};
struct Confirming {
    FolderDeletePlan plan;
    std::string typed_path;
    bool reviewed = false;
    bool understood = false;
    uint8_t step = 0;
};
struct Running {
    Receiver<FolderDeleteMessage> receiver;
};
struct Finished {
    std::string message;
    bool deleted = false;
};
}  // namespace folder_delete

// None (monostate), checking, confirming, running or finished.
using FolderDeleteTask = std::variant<std::monostate, folder_delete::Checking, folder_delete::Confirming,
                                      folder_delete::Running, folder_delete::Finished>;

inline constexpr std::string_view kFolderDeleteInterrupted =
    "删除检查或操作线程已中断。请到原路径检查仓库状态，不要直接重试。";

// Whether this build carries out folder deletions; while it does not, the
// side panel refuses the menu entry instead of starting a check that
// nothing would ever take in.
bool folder_deletion_available();

// Worker bodies; each sends exactly one message.
void check_folder_delete_job(Sender<FolderDeleteMessage> sender, std::string requested_path);
void delete_folder_job(Sender<FolderDeleteMessage> sender, FolderDeletePlan plan);

// Takes a job's message without waiting: none while nothing has arrived; a
// worker that ended without sending gives kFolderDeleteInterrupted.
std::optional<FolderDeleteMessage> poll_folder_delete_task(Receiver<FolderDeleteMessage>& receiver);

}  // namespace tovik
