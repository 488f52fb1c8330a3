#include "folder_delete/deletion_record.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "folder_delete/folder_delete.hpp"
#include "platform/data_dir.hpp"
#include "platform/entry_removal.hpp"
#include "platform/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kRecordPrefix = "folder-deletion-";
constexpr std::string_view kRecordSuffix = ".json";
constexpr std::string_view kQuarantinePrefix = ".tovik-delete-";
constexpr int kNameAttempts = 32;

// Never destroyed, like every constant a worker may read while the program
// exits.
const json::RecordShape& kRecordShape = *new json::RecordShape{
    "FolderDeletionRecord",
    {{"requestedPath", true}, {"originalPath", true}, {"quarantinePath", true}, {"removalStarted", true}},
    false};

std::atomic<uint64_t> temp_counter{0};

// The names of the records this process wrote or took over. Another record
// with this process's id is a former process's: ids come round again.
std::mutex own_records_mutex;
std::set<std::string>& own_records() {
    static std::set<std::string>& names = *new std::set<std::string>;
    return names;
}
void note_own_record(const std::string& name) {
    const std::scoped_lock lock(own_records_mutex);
    own_records().insert(name);
}
bool is_own_record(const std::string& name) {
    const std::scoped_lock lock(own_records_mutex);
    return own_records().contains(name);
}

std::string record_name(uint64_t pid, uint64_t n) {
    return fmt::format("{}{}-{}{}", kRecordPrefix, pid, n, kRecordSuffix);
}

// ".folder-deletion-{pid}-{n}.tmp": the start-up clean-up knows the shape.
std::string temp_sibling(const std::string& folder) {
    return platform::join_path(
        folder, fmt::format(".{}{}-{}.tmp", kRecordPrefix, platform::current_process_id(), temp_counter.fetch_add(1)));
}

bool has_component(std::string_view path, std::string_view component) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !platform::is_separator(path[end])) ++end;
        if (path.substr(start, end - start) == component) return true;
        start = end + 1;
    }
    return false;
}

// The record is one this deletion could have written: absolute paths that
// step nowhere else (the two it found itself are canonical, without "."
// either), and the quarantine a name of ours beside the original folder.
// Any other record is never acted on, whatever lies at its paths.
bool record_is_plausible(const DeletionRecord& record) {
    for (const std::string* path : {&record.requested_path, &record.original_path, &record.quarantine_path}) {
        if (!platform::is_absolute_path(*path) || has_component(*path, "..")) return false;
    }
    if (has_component(record.original_path, ".") || has_component(record.quarantine_path, ".")) return false;
    // The recent entries inside it are forgotten with it: never a bare root.
    if (!platform::final_component(record.requested_path)) return false;
    const std::optional<std::string> name = platform::final_component(record.quarantine_path);
    if (!name || !numbered_name_first(*name, kQuarantinePrefix, '-', 1, "")) return false;
    const std::optional<std::string> there = platform::parent_path(record.quarantine_path);
    const std::optional<std::string> was = platform::parent_path(record.original_path);
    return there && was && !there->empty() && platform::same_path(*there, *was) &&
           platform::final_component(record.original_path).has_value();
}

void sync_parent(const std::string& path) {
    const std::optional<std::string> parent = platform::parent_path(path);
    if (parent && !parent->empty()) (void)platform::sync_directory(*parent);
}

// Takes the record over: it moves to a name with this process's id, which
// fails when another run took it first.
std::optional<std::string> adopt_record(const std::string& folder, const std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = record_name(platform::current_process_id(), take_quarantine_number());
        const std::string target = platform::join_path(folder, name);
        bool taken = false;
        if (platform::rename_no_replace(path, target, &taken)) {
            note_own_record(name);
            (void)platform::sync_directory(folder);
            return target;
        }
        if (!taken) return std::nullopt;
    }
    return std::nullopt;
}

enum class QuarantinePlace { Folder, Gone, Unreachable, NotAFolder };

struct QuarantineLook {
    QuarantinePlace place = QuarantinePlace::Unreachable;
    std::string error;  // why the quarantine itself could not be looked at
};

// Where the record's quarantine stands now. It is gone only when its folder
// is there, the same folder before and after the look, without it: a
// folder that is away (a drive not mounted, a parent renamed) or cannot be
// looked into hides the quarantine, it does not end it.
QuarantineLook look_at_quarantine(const DeletionRecord& record) {
    const std::optional<std::string> parent = platform::parent_path(record.quarantine_path);
    if (!parent || parent->empty()) return {};
    const Result<platform::FileIdentity> before = platform::file_identity(*parent);
    Result<platform::LinkStatus> quarantine = platform::status_no_follow(record.quarantine_path);
    if (!quarantine) return {QuarantinePlace::Unreachable, quarantine.take_error()};
    if (quarantine->kind == platform::FileKind::Directory) return {QuarantinePlace::Folder, {}};
    if (quarantine->kind != platform::FileKind::Missing) return {QuarantinePlace::NotAFolder, {}};
    if (!before || !platform::is_directory(*parent)) return {};
    const Result<platform::FileIdentity> after = platform::file_identity(*parent);
    if (!after || *after != *before) return {};
    return {QuarantinePlace::Gone, {}};
}

// The quarantine looked at once more before anything is done to it: none
// while it is still a plain folder; otherwise how the settling ends (`left`
// says what was not done). One that is gone needs nothing more.
std::optional<Result<InterruptedDeletionEnd>> end_before_acting(const InterruptedDeletion& found,
                                                                std::string_view left) {
    using End = Result<InterruptedDeletionEnd>;
    const std::string& path = found.record.quarantine_path;
    if (!record_is_plausible(found.record))
        return End(Failure{fmt::format("删除记录中的路径不是本程序写下的形式，{}；隔离目录 {} 未修改。", left, path)});
    const QuarantineLook look = look_at_quarantine(found.record);
    switch (look.place) {
        case QuarantinePlace::Folder: return std::nullopt;
        case QuarantinePlace::Gone:
            (void)remove_deletion_record(found.record_path);
            return End(InterruptedDeletionEnd::AlreadyGone);
        case QuarantinePlace::NotAFolder:
            return End(Failure{fmt::format("隔离目录 {} 已不是普通文件夹，{}。", path, left)});
        case QuarantinePlace::Unreachable: break;
    }
    if (!look.error.empty()) return End(Failure{fmt::format("无法检查隔离目录 {}：{}", path, look.error)});
    return End(
        Failure{fmt::format("隔离目录 {} 所在的位置现在无法访问，{}；记录已保留，下次启动时会再次提示。", path, left)});
}

}  // namespace

std::string deletion_progress_failure(std::string_view error) { return fmt::format("无法记录删除进度：{}", error); }

Result<std::string> encode_deletion_record(const DeletionRecord& record) {
    json::OrderedJson object = json::OrderedJson::object();
    object["requestedPath"] = record.requested_path;
    object["originalPath"] = record.original_path;
    object["quarantinePath"] = record.quarantine_path;
    object["removalStarted"] = record.removal_started;
    return json::write_pretty(object);
}

Result<DeletionRecord> parse_deletion_record(std::string_view text) {
    Result<json::Document> doc = json::parse(text);
    if (!doc) return doc.take_failure();
    json::Reader reader(*doc);
    DeletionRecord record;
    std::string* const texts[] = {&record.requested_path, &record.original_path, &record.quarantine_path};
    Status read = reader.record(doc->root(), kRecordShape, [&](size_t field, const json::Value& v) -> Status {
        if (field == 3) {
            Result<bool> value = reader.boolean(v);
            if (!value) return value.take_failure();
            record.removal_started = *value;
            return ok_status();
        }
        Result<std::string> value = reader.string(v);
        if (!value) return value.take_failure();
        *texts[field] = std::move(value).value();
        return ok_status();
    });
    if (!read) return read.take_failure();
    return record;
}

std::optional<std::string> deletion_record_folder() { return platform::data_folder({"USERPROFILE", "HOME"}); }

std::optional<uint64_t> deletion_record_maker(std::string_view name) {
    return numbered_name_first(name, kRecordPrefix, '-', 1, kRecordSuffix);
}

Result<std::string> create_deletion_record(const std::string& folder, uint64_t n, const DeletionRecord& record,
                                           bool* name_taken) {
    if (name_taken) *name_taken = false;
    Result<std::string> bytes = encode_deletion_record(record);
    if (!bytes) return bytes.take_failure();
    if (Status made = platform::create_directories(folder); !made) return made.take_failure();
    const std::string name = record_name(platform::current_process_id(), n);
    const std::string path = platform::join_path(folder, name);
    const std::string temp = temp_sibling(folder);
    Result<platform::NewFile> file = platform::create_new_file(temp);
    if (!file) return file.take_failure();
    Status written = file->write_all(*bytes);
    if (written) written = file->sync();
    if (written) written = file->close();
    // The whole record appears at once, and never in place of another one.
    if (written) written = platform::rename_no_replace(temp, path, name_taken);
    if (!written) {
        (void)platform::remove_file(temp);
        return written.take_failure();
    }
    note_own_record(name);
    (void)platform::sync_directory(folder);
    return path;
}

Status update_deletion_record(const std::string& path, const DeletionRecord& record) {
    Result<std::string> bytes = encode_deletion_record(record);
    if (!bytes) return bytes.take_failure();
    const std::optional<std::string> folder = platform::parent_path(path);
    if (!folder || folder->empty()) return Failure{"没有上级目录"};
    if (std::optional<platform::ReplaceFailure> failure =
            platform::replace_file_atomically(path, temp_sibling(*folder), *bytes))
        return Failure{failure->message};
    return ok_status();
}

Status remove_deletion_record(const std::string& path) {
    Status removed = platform::remove_file(path);
    if (removed) sync_parent(path);
    return removed;
}

std::vector<InterruptedDeletion> find_interrupted_deletions(const std::string& folder,
                                                            const std::function<bool(uint64_t)>& running) {
    std::vector<InterruptedDeletion> found;
    Result<std::vector<std::string>> names = platform::list_folder(folder);
    if (!names) return found;
    const uint64_t self = platform::current_process_id();
    for (const std::string& name : *names) {
        const std::optional<uint64_t> maker = deletion_record_maker(name);
        if (!maker || is_own_record(name)) continue;
        if (*maker != self && running(*maker)) continue;
        const std::string path = platform::join_path(folder, name);
        Result<platform::LinkStatus> status = platform::status_no_follow(path);
        if (!status || status->kind != platform::FileKind::File) continue;
        Result<std::string> bytes = platform::read_file(path);
        if (!bytes) continue;
        Result<DeletionRecord> record = parse_deletion_record(*bytes);
        if (!record || !record_is_plausible(*record)) continue;
        const QuarantinePlace place = look_at_quarantine(*record).place;
        if (place == QuarantinePlace::Gone) {
            // Put back or removed: nothing is left to tell.
            (void)remove_deletion_record(path);
            continue;
        }
        if (place == QuarantinePlace::NotAFolder) continue;
        std::optional<std::string> adopted = adopt_record(folder, path);
        if (!adopted) continue;
        const bool unreachable = place == QuarantinePlace::Unreachable;
        const bool taken = !unreachable && platform::exists_no_follow(record->original_path);
        found.push_back(InterruptedDeletion{std::move(*adopted), std::move(record).value(), taken, unreachable});
    }
    std::sort(found.begin(), found.end(), [](const InterruptedDeletion& a, const InterruptedDeletion& b) {
        return a.record.original_path < b.record.original_path;
    });
    return found;
}

Result<InterruptedDeletionEnd> put_back_interrupted_deletion(const InterruptedDeletion& found) {
    const DeletionRecord& record = found.record;
    if (std::optional<Result<InterruptedDeletionEnd>> ended = end_before_acting(found, "未放回")) return *ended;
    const std::string taken_text = fmt::format(
        "原路径 {} 上已有文件或文件夹，无法放回；隔离目录保留在 {}。请先移走原路径上的内容，或选择完成删除。",
        record.original_path, record.quarantine_path);
    if (platform::exists_no_follow(record.original_path)) return Failure{taken_text};
    bool taken = false;
    Status moved = platform::rename_no_replace(record.quarantine_path, record.original_path, &taken);
    if (!moved) {
        if (taken) return Failure{taken_text};
        return Failure{fmt::format("无法将隔离目录 {} 放回原路径 {}：{}", record.quarantine_path, record.original_path,
                                   moved.error())};
    }
    sync_parent(record.original_path);
    (void)remove_deletion_record(found.record_path);
    return InterruptedDeletionEnd::PutBack;
}

Result<InterruptedDeletionEnd> forget_interrupted_deletion(const InterruptedDeletion& found) {
    const DeletionRecord& record = found.record;
    if (!record_is_plausible(record))
        return Failure{fmt::format("删除记录中的路径不是本程序写下的形式，记录未移除；隔离目录 {} 未修改。",
                                   record.quarantine_path)};
    // The record as it is on disk now, not as it was shown: one that says
    // something else is not the one the user chose to forget.
    Result<std::string> bytes = platform::read_file(found.record_path);
    if (!bytes) return Failure{fmt::format("无法读取删除记录 {}：{}；记录未移除。", found.record_path, bytes.error())};
    Result<DeletionRecord> now = parse_deletion_record(*bytes);
    if (!now || *now != record)
        return Failure{fmt::format("删除记录 {} 的内容已变化，记录未移除；请重新启动后再处理。", found.record_path)};
    switch (look_at_quarantine(record).place) {
        case QuarantinePlace::Folder: return InterruptedDeletionEnd::Reachable;
        case QuarantinePlace::Gone:
            (void)remove_deletion_record(found.record_path);
            return InterruptedDeletionEnd::AlreadyGone;
        case QuarantinePlace::NotAFolder:
            return Failure{fmt::format("隔离目录 {} 已不是普通文件夹，记录未移除。", record.quarantine_path)};
        case QuarantinePlace::Unreachable: break;
    }
    if (Status removed = remove_deletion_record(found.record_path); !removed)
        return Failure{fmt::format("无法移除删除记录 {}：{}", found.record_path, removed.error())};
    return InterruptedDeletionEnd::Forgotten;
}

Result<InterruptedDeletionEnd> finish_interrupted_deletion(const InterruptedDeletion& found) {
    DeletionRecord record = found.record;
    if (std::optional<Result<InterruptedDeletionEnd>> ended = end_before_acting(found, "未删除")) return *ended;
    if (!record.removal_started) {
        record.removal_started = true;
        if (Status marked = update_deletion_record(found.record_path, record); !marked)
            return Failure{fmt::format("{}；隔离目录未删除。", deletion_progress_failure(marked.error()))};
    }
    if (Status removed = platform::remove_folder_contained(record.quarantine_path); !removed) {
        return Failure{quarantine_delete_failed_message(removed.error(), record.quarantine_path)};
    }
    sync_parent(record.quarantine_path);
    // A folder the user made at the old path since (a new clone, say) is
    // theirs: the caller forgets nothing of that path then. A failure to
    // look counts as something there.
    const Result<platform::LinkStatus> original = platform::status_no_follow(record.original_path);
    const bool taken = !original || original->kind != platform::FileKind::Missing;
    (void)remove_deletion_record(found.record_path);
    return taken ? InterruptedDeletionEnd::QuarantineOnly : InterruptedDeletionEnd::Deleted;
}

}  // namespace tovik
