#pragma once
// The safe deletion of a repository folder as far as the app layer carries it:
// the plan of the read-only check, the task with its states, and the jobs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folder_delete/deletion_record.hpp"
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
    bool operator==(const FolderEntry&) const = default;
};

struct GitFacts {
    std::string git_dir;
    std::string status;
    std::optional<std::string> head;
    std::optional<std::string> branch;
    bool operator==(const GitFacts&) const = default;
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
    bool operator==(const FolderDeletePlan&) const = default;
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

// ---- Deletions a killed run left in quarantine ----

// Each job that settles one sends one message: how it ended, or a
// finished sentence.
using InterruptedDeletionMessage = Result<InterruptedDeletionEnd>;

// What a job does to the one shown.
enum class InterruptedDeletionAction { PutBack, Finish, Forget };

namespace interrupted_deletion {
// The first one found is shown: put it back, finish it (after one more
// confirmation) or leave it for a later start; one out of reach can only
// be left, or its record removed (after one more confirmation).
struct Asking {
    bool confirming_finish = false;
    bool confirming_forget = false;
    // Its place was found back when its record was to be removed.
    bool came_back = false;
};
struct Running {
    Receiver<InterruptedDeletionMessage> receiver;
    bool finishing = false;
    bool forgetting = false;
};
struct Finished {
    std::string message;
    bool settled = false;
};
}  // namespace interrupted_deletion

using InterruptedDeletionStep =
    std::variant<interrupted_deletion::Asking, interrupted_deletion::Running, interrupted_deletion::Finished>;

// What the dialog's buttons asked for in one frame.
struct InterruptedDeletionClicks {
    bool put_back = false;        // "放回原路径"
    bool finish = false;          // "完成删除…"
    bool confirm_finish = false;  // "确认永久删除"
    bool back = false;            // "返回"
    bool later = false;           // "稍后处理"
    bool forget = false;          // "移除记录…"
    bool confirm_forget = false;  // "确认移除记录"
    bool close = false;           // "关闭"
};

// Bounds of one folder scan; tests make them small.
struct ScanLimits {
    uint32_t max_depth = 128;            // folder levels below the scanned folder
    uint64_t max_entries = 250000;       // recorded items
    uint64_t max_bytes = 8589934592ULL;  // file content in total (8 GiB)
};

// Whether this build carries out folder deletions; while it does not, the
// side panel refuses the menu entry instead of starting a check that
// nothing would ever take in.
bool folder_deletion_available();

// A place for tests to act between the steps of a deletion.
struct DeleteHooks {
    ScanLimits limits;
    // Right after the folder was moved into quarantine, before it is scanned.
    std::function<void(const std::string& quarantine)> after_move;
    // After the quarantine was verified, right before it is removed.
    std::function<void(const std::string& quarantine)> before_remove;
};

// Re-checks, moves the folder aside into a quarantine folder beside it,
// proves the quarantine holds exactly what was confirmed, and removes it;
// on any doubt the folder is moved back. Gives the plan on success.
Result<FolderDeletePlan> delete_folder(const FolderDeletePlan& plan, const DeleteHooks& hooks = {});

// The value the next quarantine name will be formed with.
uint64_t next_quarantine_number();

// Takes that value: quarantine names and the names of the deletion records
// this process writes or takes over count on one counter.
uint64_t take_quarantine_number();

std::string quarantine_delete_failed_message(std::string_view error, std::string_view quarantine);

// Worker bodies; each sends exactly one message.
void check_folder_delete_job(Sender<FolderDeleteMessage> sender, std::string requested_path);
void delete_folder_job(Sender<FolderDeleteMessage> sender, FolderDeletePlan plan);

// Takes a job's message without waiting: none while nothing has arrived; a
// worker that ended without sending gives kFolderDeleteInterrupted.
std::optional<FolderDeleteMessage> poll_folder_delete_task(Receiver<FolderDeleteMessage>& receiver);

// Worker body for a deletion a killed run left: puts the folder back,
// removes the quarantine, or forgets the record of one out of reach; sends
// how it ended.
void settle_interrupted_deletion_job(const Sender<InterruptedDeletionMessage>& sender, const InterruptedDeletion& found,
                                     InterruptedDeletionAction action);

// The same polling for that job.
std::optional<InterruptedDeletionMessage> poll_interrupted_deletion(Receiver<InterruptedDeletionMessage>& receiver);

// ---- The confirmation's rules ----

// The text the third step asks for: the canonical path as text.
std::string canonical_path_text(const FolderDeletePlan& plan);

// The current step's forward button may be clicked.
bool delete_step_enabled(const folder_delete::Confirming& confirming);

// A click on it: step 0 goes to 1, step 1 empties the typed path and goes
// to 2; step 2 only asks for the start, which the caller decides on.
void advance_delete_step(folder_delete::Confirming& confirming);

// Every condition for starting the deletion: the third step, both check
// marks and the typed path equal, byte for byte, to the canonical path.
bool deletion_confirmed(const folder_delete::Confirming& confirming);

}  // namespace tovik
