#include "folder_delete/folder_delete.hpp"
#include "folder_delete/folder_delete_check.hpp"

#include <atomic>

#include <fmt/format.h>

#include "folder_delete/folder_scan.hpp"
#include "platform/entry_removal.hpp"
#include "platform/fs.hpp"
#include "platform/item_metadata.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// One counter for the whole process, so two deletions never try the same
// quarantine name.
std::atomic<uint64_t> quarantine_counter{0};

constexpr int kQuarantineAttempts = 32;

// The move of a whole folder that never replaces anything, flushed to the
// disk before anything else happens (Win32: a write-through move).
Status move_folder_write_through(const std::string& from, const std::string& to, const std::string& parent,
                                 bool* name_taken = nullptr) {
    Status moved = platform::rename_no_replace(from, to, name_taken);
    if (!moved) return moved;
    (void)platform::sync_directory(parent);
    return ok_status();
}

// Why the quarantine cannot be trusted, or none when it holds exactly what
// the plan describes and the folder beside it is still the same one.
std::optional<std::string> quarantine_doubt(const FolderDeletePlan& plan, const std::string& quarantine,
                                            const std::string& parent, const ScanLimits& limits) {
    Result<FolderScan> scan = scan_delete_folder(quarantine, limits);
    if (!scan) return scan.take_error();
    if (scan->identity != plan.folder_identity || scan->entries != plan.entries ||
        scan->file_count != plan.file_count || scan->byte_total != plan.byte_total)
        return std::string("隔离后检测到目录身份或内容已变化。");
    Result<platform::FileIdentity> parent_now = file_identity(parent);
    if (!parent_now) return parent_now.take_error();
    if (*parent_now != plan.parent_identity) return std::string("隔离后检测到目录身份或内容已变化。");
    return std::nullopt;
}

}  // namespace

bool folder_deletion_available() { return true; }

uint64_t next_quarantine_number() { return quarantine_counter.load(); }

uint64_t take_quarantine_number() { return quarantine_counter.fetch_add(1); }

std::string quarantine_delete_failed_message(std::string_view error, std::string_view quarantine) {
    return fmt::format("删除已隔离文件夹失败：{}\n可能已有部分文件被删除；剩余内容位于 {}。请先检查该隔离目录，不要直接重试。",
                       error, quarantine);
}

Result<FolderDeletePlan> delete_folder(const FolderDeletePlan& plan, const DeleteHooks& hooks) {
    Result<FolderDeletePlan> again = check_folder_deletable(plan.requested_path, hooks.limits);
    if (!again) return again.take_failure();
    if (*again != plan) return Failure{"确认期间仓库路径或文件状态已变化，请重新发起删除。"};

    const std::optional<std::string> parent = platform::parent_path(plan.canonical_path);
    if (!parent || parent->empty()) return Failure{"无法隔离待删除文件夹：没有上级目录。"};
    // Where the folder goes is written down before it goes, so that a run
    // that ends before it is back or gone leaves the way to it.
    const std::optional<std::string> records = deletion_record_folder();
    if (!records) return Failure{fmt::format("{}；原目录未删除。", deletion_progress_failure("找不到用户数据目录"))};
    std::optional<std::string> quarantine;
    std::string record_path;
    DeletionRecord record{plan.requested_path, plan.canonical_path, {}, false};
    for (int attempt = 0; attempt < kQuarantineAttempts && !quarantine; ++attempt) {
        const uint64_t n = take_quarantine_number();
        const std::string candidate =
            platform::join_path(*parent, fmt::format(".tovik-delete-{}-{}", platform::current_process_id(), n));
        Result<platform::ItemMetadata> there = platform::item_metadata_no_follow(candidate);
        if (!there) return Failure{fmt::format("无法检查临时隔离路径：{}", there.error())};
        if (there->kind != platform::FileKind::Missing) continue;
        record.quarantine_path = candidate;
        bool record_taken = false;
        Result<std::string> written = create_deletion_record(*records, n, record, &record_taken);
        if (!written) {
            if (record_taken) continue;
            return Failure{fmt::format("{}；原目录未删除。", deletion_progress_failure(written.error()))};
        }
        // The move itself never replaces: a name taken since the look above
        // is passed over like one taken before it.
        bool taken = false;
        Status moved = move_folder_write_through(plan.canonical_path, candidate, *parent, &taken);
        if (moved) {
            quarantine = candidate;
            record_path = std::move(written).value();
            continue;
        }
        (void)remove_deletion_record(*written);
        if (!taken) {
            return Failure{fmt::format("无法将待删除文件夹隔离到 {}：{}；原目录未删除。", candidate, moved.error())};
        }
    }
    if (!quarantine) return Failure{"无法分配临时隔离路径，已取消删除。"};

    // On any doubt the folder goes back; the record stays only while it
    // could not.
    const auto move_back = [&](const std::string& reason) -> Failure {
        Status back = move_folder_write_through(*quarantine, plan.canonical_path, *parent);
        if (!back) {
            return Failure{fmt::format("{} 未执行删除；文件夹保留在 {}。恢复原路径失败：{}。请手动检查隔离目录。",
                                       reason, *quarantine, back.error())};
        }
        (void)remove_deletion_record(record_path);
        return Failure{fmt::format("{} 已恢复原路径；未删除任何文件。", reason)};
    };
    if (hooks.after_move) hooks.after_move(*quarantine);
    if (std::optional<std::string> reason = quarantine_doubt(plan, *quarantine, *parent, hooks.limits)) {
        return move_back(*reason);
    }
    record.removal_started = true;
    if (Status marked = update_deletion_record(record_path, record); !marked) {
        return move_back(deletion_progress_failure(marked.error()));
    }

    if (hooks.before_remove) hooks.before_remove(*quarantine);
    // Whatever the scan found, the removal itself never follows a link or
    // enters a mount: something may have been swapped in or mounted since.
    // After a failure the record stays: the next start offers to finish.
    Status removed = platform::remove_folder_contained(*quarantine);
    if (!removed) return Failure{quarantine_delete_failed_message(removed.error(), *quarantine)};
    (void)remove_deletion_record(record_path);
    return plan;
}

void check_folder_delete_job(Sender<FolderDeleteMessage> sender, std::string requested_path) {
    sender.send(check_folder_deletable(requested_path));
}

void delete_folder_job(Sender<FolderDeleteMessage> sender, FolderDeletePlan plan) {
    sender.send(delete_folder(plan));
}

std::optional<FolderDeleteMessage> poll_folder_delete_task(Receiver<FolderDeleteMessage>& receiver) {
    Received<FolderDeleteMessage> got = receiver.try_recv();
    if (got.has_value()) return std::move(*got.value);
    if (got.disconnected()) return FolderDeleteMessage(Failure{std::string(kFolderDeleteInterrupted)});
    return std::nullopt;
}

void settle_interrupted_deletion_job(const Sender<InterruptedDeletionMessage>& sender, const InterruptedDeletion& found,
                                     InterruptedDeletionAction action) {
    switch (action) {
        case InterruptedDeletionAction::PutBack: sender.send(put_back_interrupted_deletion(found)); return;
        case InterruptedDeletionAction::Finish: sender.send(finish_interrupted_deletion(found)); return;
        case InterruptedDeletionAction::Forget: sender.send(forget_interrupted_deletion(found)); return;
    }
}

std::optional<InterruptedDeletionMessage> poll_interrupted_deletion(Receiver<InterruptedDeletionMessage>& receiver) {
    Received<InterruptedDeletionMessage> got = receiver.try_recv();
    if (got.has_value()) return std::move(*got.value);
    if (got.disconnected()) return InterruptedDeletionMessage(Failure{std::string(kFolderDeleteInterrupted)});
    return std::nullopt;
}

std::string canonical_path_text(const FolderDeletePlan& plan) { return decode_utf8_lossy(plan.canonical_path); }

bool deletion_confirmed(const folder_delete::Confirming& confirming) {
    return confirming.step == 2 && confirming.reviewed && confirming.understood &&
           confirming.typed_path == canonical_path_text(confirming.plan);
}

bool delete_step_enabled(const folder_delete::Confirming& c) {
    switch (c.step) {
        case 0: return c.reviewed;
        case 1: return c.reviewed && c.understood;
        default: return deletion_confirmed(c);
    }
}

void advance_delete_step(folder_delete::Confirming& c) {
    if (c.step == 0) {
        c.step = 1;
    } else if (c.step == 1) {
        c.typed_path.clear();
        c.step = 2;
    }
}

}  // namespace tovik
