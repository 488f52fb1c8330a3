#include "identity/identity_store.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "identity/identity_checks.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "util/list_merge.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// "File not found" has the code 2 on both platforms (ENOENT and
// ERROR_FILE_NOT_FOUND), so the system text matches the platform.
constexpr int kFileNotFoundCode = 2;

// The shapes are never destroyed: a worker may still read or write the
// store while the program exits.
const json::RecordShape& kStoreFileShape =
    *new json::RecordShape{"StoreFile", {{"version", true}, {"active_id", false}, {"profiles", false}}};
const json::RecordShape& kProfileShape = *new json::RecordShape{"IdentityProfile",
                                      {{"id", true},
                                       {"label", true},
                                       {"name", true},
                                       {"email", true},
                                       {"authUrl", false},
                                       {"authUsername", false},
                                       {"authEntries", false},
                                       {"pendingTokenDeletes", false}}};
const json::RecordShape& kAuthEntryShape =
    *new json::RecordShape{"AuthEntry", {{"url", true}, {"username", true}, {"legacyVaultKey", false}}};
const json::RecordShape& kLegacyProfileShape =
    *new json::RecordShape{"LegacyProfile", {{"label", true}, {"name", true}, {"email", true}}};

// The temporary file's name carries only the process id, so two writes of
// this process must never overlap (a migrating worker and the UI thread).
std::mutex g_write_mutex;

Status read_text(const json::Reader& reader, const json::Value& value, std::string& out) {
    Result<std::string> text = reader.string(value);
    if (!text) return text.take_failure();
    out = std::move(*text);
    return ok_status();
}

Status read_auth_entry(const json::Reader& reader, const json::Value& value, AuthEntry& out) {
    return reader.record(value, kAuthEntryShape, [&](size_t field, const json::Value& member) -> Status {
        switch (field) {
            case 0: return read_text(reader, member, out.url);
            case 1: return read_text(reader, member, out.username);
            default: {
                Result<bool> flag = reader.boolean(member);
                if (!flag) return flag.take_failure();
                out.legacy_vault_key = *flag;
                return ok_status();
            }
        }
    });
}

Status read_auth_entry_list(const json::Reader& reader, const json::Value& value, std::vector<AuthEntry>& out) {
    out.clear();
    return reader.sequence(value, [&](const json::Value& item) -> Status {
        AuthEntry entry;
        if (Status s = read_auth_entry(reader, item, entry); !s) return s;
        out.push_back(std::move(entry));
        return ok_status();
    });
}

Status read_identity_profile(const json::Reader& reader, const json::Value& value, IdentityProfile& out) {
    return reader.record(value, kProfileShape, [&](size_t field, const json::Value& member) -> Status {
        switch (field) {
            case 0: return read_text(reader, member, out.id);
            case 1: return read_text(reader, member, out.label);
            case 2: return read_text(reader, member, out.name);
            case 3: return read_text(reader, member, out.email);
            case 4: return read_text(reader, member, out.auth_url);
            case 5: return read_text(reader, member, out.auth_username);
            case 6: return read_auth_entry_list(reader, member, out.auth_entries);
            default: return read_auth_entry_list(reader, member, out.pending_token_deletes);
        }
    });
}

Status read_legacy_profile(const json::Reader& reader, const json::Value& value, LegacyProfile& out) {
    return reader.record(value, kLegacyProfileShape, [&](size_t field, const json::Value& member) -> Status {
        switch (field) {
            case 0: return read_text(reader, member, out.label);
            case 1: return read_text(reader, member, out.name);
            default: return read_text(reader, member, out.email);
        }
    });
}

json::OrderedJson auth_entry_object(const AuthEntry& entry) {
    json::OrderedJson object = json::OrderedJson::object();
    object["url"] = entry.url;
    object["username"] = entry.username;
    object["legacyVaultKey"] = entry.legacy_vault_key;
    return object;
}

json::OrderedJson profile_object(const IdentityProfile& profile) {
    json::OrderedJson object = json::OrderedJson::object();
    object["id"] = profile.id;
    object["label"] = profile.label;
    object["name"] = profile.name;
    object["email"] = profile.email;
    object["authUrl"] = profile.auth_url;
    object["authUsername"] = profile.auth_username;
    write_auth_entry_list(object, "authEntries", profile.auth_entries);
    if (!profile.pending_token_deletes.empty()) {
        write_auth_entry_list(object, "pendingTokenDeletes", profile.pending_token_deletes);
    }
    return object;
}

// The whole file as UTF-8 text, none when it does not exist, or the
// system's error.
Result<std::optional<std::string>> read_text_file_if_exists(const std::string& path) {
    Result<std::optional<std::string>> bytes = platform::read_file_if_exists(path);
    if (!bytes) return bytes.take_failure();
    if (bytes->has_value() && !is_valid_utf8(**bytes)) return Failure{"stream did not contain valid UTF-8"};
    return bytes;
}

Result<std::string> read_text_file(const std::string& path) {
    Result<std::optional<std::string>> text = read_text_file_if_exists(path);
    if (!text) return text.take_failure();
    if (!text->has_value()) return Failure{platform::os_error_message(kFileNotFoundCode)};
    return std::move(**text);
}

// Something can be found at the path (its metadata can be read).
bool file_exists(const std::string& path) { return platform::file_identity(path).ok(); }

std::string folder_of(std::string_view path) {
    std::optional<std::string> parent = platform::parent_path(path);
    return parent && !parent->empty() ? *parent : std::string(".");
}

StoreError invalid(std::string_view text) { return StoreError::invalid(kIdentityStore, std::string(text)); }

const IdentityProfile* find_profile(const std::vector<IdentityProfile>& profiles, std::string_view id) {
    for (const IdentityProfile& profile : profiles) {
        if (profile.id == id) return &profile;
    }
    return nullptr;
}

bool has_profile(const IdentityStore& store, std::string_view id) { return find_profile(store.profiles, id); }

IdentityResult<IdentityStore> migrate_from_v2(const std::string& path, const std::string& v2_path) {
    IdentityResult<IdentityStore> loaded = parse_store_file(v2_path, 2);
    if (!loaded.ok()) return loaded;
    IdentityStore store = std::move(*loaded);
    for (IdentityProfile& profile : store.profiles) migrate_v2_profile(profile);
    store.path = path;
    if (std::optional<StoreError> e = write_identity_store(store)) return std::move(*e);
    return store;
}

IdentityResult<IdentityStore> migrate_from_legacy(const std::string& path, const std::string& legacy_path) {
    Result<std::string> text = read_text_file(legacy_path);
    if (!text) return StoreError::io(kIdentityStore, legacy_path, text.take_error());
    Result<std::vector<LegacyProfile>> records = decode_legacy_profiles(*text);
    if (!records) return StoreError::corrupt(kIdentityStore, legacy_path, records.take_error());

    IdentityStore store;
    store.path = path;
    store.writable = true;
    for (size_t i = 0; i < records->size(); ++i) {
        IdentityProfile profile = convert_legacy_profile((*records)[i], i);
        if (std::optional<StoreError> e = validate_identity_profile(profile)) {
            return StoreError::corrupt(kIdentityStore, legacy_path, e->text());
        }
        store.profiles.push_back(std::move(profile));
    }
    if (!store.profiles.empty()) store.active_id = store.profiles.front().id;
    if (std::optional<StoreError> e = write_identity_store(store)) return std::move(*e);
    return store;
}

}  // namespace

// ---- Decoding and encoding ----------------------------------------------------

Result<StoreFile> decode_store_file(std::string_view text) {
    Result<json::Document> doc = json::parse(text);
    if (!doc) return doc.take_failure();
    json::Reader reader(*doc);
    StoreFile file;
    Status read = reader.record(doc->root(), kStoreFileShape, [&](size_t field, const json::Value& member) -> Status {
        switch (field) {
            case 0: {
                Result<uint32_t> version = reader.u32(member);
                if (!version) return version.take_failure();
                file.version = *version;
                return ok_status();
            }
            case 1: {
                Result<std::optional<std::string>> id = reader.optional_string(member);
                if (!id) return id.take_failure();
                file.active_id = std::move(*id);
                return ok_status();
            }
            default:
                file.profiles.clear();
                return reader.sequence(member, [&](const json::Value& item) -> Status {
                    IdentityProfile profile;
                    if (Status s = read_identity_profile(reader, item, profile); !s) return s;
                    file.profiles.push_back(std::move(profile));
                    return ok_status();
                });
        }
    });
    if (!read) return read.take_failure();
    return file;
}

Result<std::vector<LegacyProfile>> decode_legacy_profiles(std::string_view text) {
    Result<json::Document> doc = json::parse(text);
    if (!doc) return doc.take_failure();
    json::Reader reader(*doc);
    std::vector<LegacyProfile> records;
    Status read = reader.sequence(doc->root(), [&](const json::Value& item) -> Status {
        LegacyProfile record;
        if (Status s = read_legacy_profile(reader, item, record); !s) return s;
        records.push_back(std::move(record));
        return ok_status();
    });
    if (!read) return read.take_failure();
    return records;
}

void write_version_member(json::OrderedJson& writer, uint32_t version) { writer["version"] = version; }

void write_auth_entry_list(json::OrderedJson& writer, std::string_view key, const std::vector<AuthEntry>& entries) {
    json::OrderedJson list = json::OrderedJson::array();
    for (const AuthEntry& entry : entries) list.push_back(auth_entry_object(entry));
    writer[std::string(key)] = std::move(list);
}

Result<std::string> encode_store_file(const StoreFile& file) {
    json::OrderedJson root = json::OrderedJson::object();
    write_version_member(root, file.version);
    root["active_id"] = file.active_id ? json::OrderedJson(*file.active_id) : json::OrderedJson(nullptr);
    json::OrderedJson profiles = json::OrderedJson::array();
    for (const IdentityProfile& profile : file.profiles) profiles.push_back(profile_object(profile));
    root["profiles"] = std::move(profiles);
    return json::write_pretty(root);
}

// ---- Migration ----------------------------------------------------------------

std::string legacy_profile_id(const LegacyProfile& record, size_t index) {
    const std::string text = fmt::format("{}\n{}\n{}\n{}", record.label, record.name, record.email, index);
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return fmt::format("legacy-{:016x}", hash);
}

IdentityProfile convert_legacy_profile(const LegacyProfile& record, size_t index) {
    IdentityProfile profile;
    profile.id = legacy_profile_id(record, index);
    profile.label = std::string(trim(record.label));
    profile.name = std::string(trim(record.name));
    profile.email = std::string(trim(record.email));
    return profile;
}

void migrate_v2_profile(IdentityProfile& profile) {
    if (profile.auth_url.empty() || profile.auth_username.empty()) return;
    std::vector<AuthEntry> effective = effective_auth_entries(profile);
    // The pair is in force only when no entry already stands for it; then it
    // is the last effective entry, flagged for the older token name.
    if (effective.size() > profile.auth_entries.size()) profile.auth_entries.push_back(std::move(effective.back()));
    profile.auth_url.clear();
    profile.auth_username.clear();
}

// ---- Loading and writing ------------------------------------------------------

std::string identity_store_temp_path(std::string_view store_path) {
    std::string base(store_path);
    if (ends_with(base, ".json")) {
        base.resize(base.size() - 4);
    } else {
        base += ".";
    }
    return base + fmt::format("json.tmp.{}", platform::current_process_id());
}

IdentityResult<IdentityStore> parse_store_file(const std::string& path, uint32_t expected_version) {
    Result<std::string> text = read_text_file(path);
    if (!text) return StoreError::io(kIdentityStore, path, text.take_error());
    return parse_store_text(path, *text, expected_version);
}

IdentityResult<IdentityStore> parse_store_text(const std::string& path, std::string_view text,
                                               uint32_t expected_version) {
    Result<StoreFile> file = decode_store_file(text);
    if (!file) return StoreError::corrupt(kIdentityStore, path, file.take_error());
    if (file->version != expected_version) {
        return StoreError::corrupt(kIdentityStore, path, fmt::format("不支持的数据版本 {}", file->version));
    }
    std::unordered_set<std::string> ids;
    for (const IdentityProfile& profile : file->profiles) {
        if (std::optional<StoreError> e = validate_identity_profile(profile)) {
            return StoreError::corrupt(kIdentityStore, path, e->text());
        }
        if (!ids.insert(profile.id).second) {
            return StoreError::corrupt(kIdentityStore, path, fmt::format("重复的身份 ID {}", profile.id));
        }
    }
    IdentityStore store;
    store.path = path;
    store.profiles = std::move(file->profiles);
    store.active_id = std::move(file->active_id);
    store.writable = true;
    // A stale id stays in the file until the next write replaces it.
    if (store.active_id && !has_profile(store, *store.active_id)) store.active_id.reset();
    return store;
}

IdentityResult<IdentityStore> load_identity_store_at(const std::string& path) {
    if (file_exists(path)) return parse_store_file(path, kIdentityStoreVersion);

    // The older files are only read; once the new file exists they are
    // never looked at again.
    const std::string folder = folder_of(path);
    const std::string v2_path = platform::join_path(folder, kIdentityStoreV2FileName);
    if (file_exists(v2_path)) return migrate_from_v2(path, v2_path);
    const std::string legacy_path = platform::join_path(folder, kLegacyIdentityFileName);
    if (file_exists(legacy_path)) return migrate_from_legacy(path, legacy_path);

    IdentityStore store;
    store.path = path;
    store.writable = true;
    return store;
}

IdentityResult<IdentityStore> load_identity_store() {
    Result<std::string> path = identity_store_path();
    if (!path) return StoreError::unsupported(kIdentityStore, path.take_error());
    return load_identity_store_at(*path);
}

std::optional<StoreError> write_identity_store(const IdentityStore& store) {
    if (!store.writable) return invalid(kIdentityStoreReadOnlyText);

    const std::string folder = folder_of(store.path);
    if (Status s = platform::create_directories(folder); !s)
        return StoreError::io(kIdentityStore, folder, s.take_error());

    Result<std::string> bytes = encode_store_file(StoreFile{kIdentityStoreVersion, store.active_id, store.profiles});
    if (!bytes) return invalid(bytes.error());

    const std::string temp = identity_store_temp_path(store.path);
    std::lock_guard<std::mutex> lock(g_write_mutex);
    // A leftover of an earlier process with the same id is ours to replace;
    // the new temporary file is then created fresh, so a link planted under
    // that name is never followed.
    if (platform::exists_no_follow(temp)) (void)platform::remove_file(temp);
    if (std::optional<platform::ReplaceFailure> failure = platform::replace_file_atomically(store.path, temp, *bytes)) {
        const std::string& where = failure->step == platform::ReplaceStep::Move ? store.path : temp;
        return StoreError::io(kIdentityStore, where, std::move(failure->message));
    }
    return std::nullopt;
}

// ---- Edits --------------------------------------------------------------------

namespace {

// How long an edit waits for another instance's edit of the file to end. A
// holder keeps the lock for one read and write of the file, or for one save
// with its token: far less. The same for the bindings file.
constexpr std::chrono::milliseconds kLockWait{2000};
constexpr std::string_view kBusyText = "另一个窗口正在保存此文件，请稍后重试";

// The edits of this process run one thread at a time. A sequence of edits
// holds the file's lock, and each edit inside it takes the lock again
// without waiting for itself: the files whose lock this process holds.
std::recursive_mutex g_edit_mutex;
std::vector<std::string> g_held_locks;  // under g_edit_mutex

// The file as it is now; none when it does not exist.
IdentityResult<std::optional<IdentityStore>> read_current(const std::string& path) {
    Result<std::optional<std::string>> text = read_text_file_if_exists(path);
    if (!text) return StoreError::io(kIdentityStore, path, text.take_error());
    if (!text->has_value()) return std::optional<IdentityStore>();
    IdentityResult<IdentityStore> parsed = parse_store_text(path, **text, kIdentityStoreVersion);
    if (!parsed) return parsed.take_error();
    return std::optional<IdentityStore>(std::move(*parsed));
}

std::optional<std::string> still_listed(const std::optional<std::string>& id,
                                        const std::vector<IdentityProfile>& profiles) {
    if (id && find_profile(profiles, *id)) return id;
    return std::nullopt;
}

// The store shows the file's list after a refused edit. The identity this
// window enabled stays enabled while the file still has it: another
// window's choice must not change who commits here.
void take_file_list(IdentityStore& store, const IdentityStore& current) {
    store.active_id = still_listed(store.active_id, current.profiles);
    store.profiles = current.profiles;
}

// A profile that the edit brought into the merged list carries the label of
// another one (which another instance added or renamed meanwhile).
bool label_taken(const std::vector<IdentityProfile>& merged, const std::vector<IdentityProfile>& current) {
    for (const IdentityProfile& profile : merged) {
        const IdentityProfile* as_filed = find_profile(current, profile.id);
        if (as_filed && *as_filed == profile) continue;
        for (const IdentityProfile& other : merged) {
            if (other.id != profile.id && other.label == profile.label) return true;
        }
    }
    return false;
}

// Writes the store with one edit made (`changed`). Under the file's lock
// the file is read again and the edit is made on what it holds now, so
// what other instances saved since this store was read stays: profiles the
// edit left alone are taken as the file has them. The enabled identity the
// file records changes only when the edit enables one, or removes that one.
// When another instance changed or removed a profile that the edit changes,
// or gave its label to another profile, nothing is written: taking this
// edit would undo theirs (and leave a token of theirs that no file names).
// The store then takes the file's list, so the user sees what is there now.
std::optional<StoreError> write_edit(IdentityStore& store, const IdentityStore& changed, bool enables) {
    if (!store.writable) return invalid(kIdentityStoreReadOnlyText);
    IdentityResult<IdentityStoreLock> lock = lock_identity_store(store);
    if (!lock) return lock.take_error();
    IdentityResult<std::optional<IdentityStore>> read = read_current(store.path);
    if (!read) return read.take_error();
    // Instances replace the file but never remove it: without one, nobody
    // saved anything that this edit could undo.
    const IdentityStore current = read->value_or(store);

    ListMerge<IdentityProfile> merge =
        merge_lists(store.profiles, changed.profiles, current.profiles,
                    [](const IdentityProfile& a, const IdentityProfile& b) { return a.id == b.id; });
    if (merge.conflict) {
        // Named as this window listed it, when it did.
        const IdentityProfile* listed = find_profile(store.profiles, merge.conflict->id);
        const StoreError refusal = identity_changed_elsewhere(listed ? *listed : *merge.conflict);
        take_file_list(store, current);
        return refusal;
    }
    if (label_taken(merge.merged, current.profiles)) {
        take_file_list(store, current);
        return invalid("身份名称已存在，请修改名称");
    }
    const std::optional<std::string> recorded =
        still_listed(enables ? changed.active_id : current.active_id, merge.merged);
    if (enables && !recorded) {
        // Removed by another instance since this window listed it.
        const IdentityProfile* gone = find_profile(store.profiles, *changed.active_id);
        const StoreError refusal = identity_changed_elsewhere(gone ? *gone : IdentityProfile{});
        take_file_list(store, current);
        return refusal;
    }
    IdentityStore written{store.path, std::move(merge.merged), recorded, true};
    if (std::optional<StoreError> e = write_identity_store(written)) return e;
    store.active_id = still_listed(changed.active_id, written.profiles);
    store.profiles = std::move(written.profiles);
    return std::nullopt;
}

}  // namespace

std::string store_lock_path(std::string_view store_path) { return std::string(store_path) + ".lock"; }

Result<platform::FileLock, StoreError> lock_store_file(StoreError::Store store, const std::string& path) {
    const std::string folder = folder_of(path);
    if (Status s = platform::create_directories(folder); !s) return StoreError::io(store, folder, s.take_error());
    const std::string lock_path = store_lock_path(path);
    Result<std::optional<platform::FileLock>> taken = platform::lock_file(lock_path, kLockWait);
    if (!taken) return StoreError::io(store, lock_path, taken.take_error());
    if (!taken->has_value()) return StoreError::io(store, path, std::string(kBusyText));
    return std::move(**taken);
}

IdentityStoreLock::IdentityStoreLock(IdentityStoreLock&& other) noexcept
    : in_process_(std::move(other.in_process_)),
      file_(std::exchange(other.file_, std::nullopt)),
      path_(std::move(other.path_)) {}

IdentityStoreLock::~IdentityStoreLock() {
    if (!file_) return;
    std::erase(g_held_locks, path_);
    file_.reset();
}

IdentityResult<IdentityStoreLock> lock_identity_store(const IdentityStore& store) {
    IdentityStoreLock lock;
    lock.in_process_ = std::unique_lock<std::recursive_mutex>(g_edit_mutex);
    // A store that is never written needs no lock, nor does one without a file.
    if (!store.writable || store.path.empty()) return IdentityResult<IdentityStoreLock>(std::move(lock));
    const std::string path = store_lock_path(store.path);
    if (std::find(g_held_locks.begin(), g_held_locks.end(), path) != g_held_locks.end()) {
        return IdentityResult<IdentityStoreLock>(std::move(lock));
    }
    Result<platform::FileLock, StoreError> taken = lock_store_file(kIdentityStore, store.path);
    if (!taken) return taken.take_error();
    lock.file_ = std::move(*taken);
    lock.path_ = path;
    g_held_locks.push_back(path);
    return IdentityResult<IdentityStoreLock>(std::move(lock));
}

StoreError identity_changed_elsewhere(const IdentityProfile& profile) {
    return StoreError::changed(
        kIdentityStore,
        fmt::format("身份“{}”已在其他窗口中修改或删除，本次更改未保存；已重新读取身份列表，请核对后重试。",
                    profile.label));
}

std::optional<StoreError> reread_identity_store(IdentityStore& store) {
    if (!store.writable) return std::nullopt;
    IdentityResult<std::optional<IdentityStore>> read = read_current(store.path);
    if (!read) return read.take_error();
    if (*read) take_file_list(store, **read);
    return std::nullopt;
}

std::optional<StoreError> refresh_identity_store(IdentityStore& store, std::string_view id) {
    const IdentityProfile* listed = find_profile(store.profiles, id);
    const std::optional<IdentityProfile> before = listed ? std::optional<IdentityProfile>(*listed) : std::nullopt;
    if (std::optional<StoreError> failed = reread_identity_store(store)) return failed;
    const IdentityProfile* now = find_profile(store.profiles, id);
    if (before ? !now || !(*now == *before) : now != nullptr)
        return identity_changed_elsewhere(before ? *before : *now);
    return std::nullopt;
}

std::optional<StoreError> set_active_identity(IdentityStore& store, std::string_view id) {
    if (!has_profile(store, id)) return invalid("要启用的身份不存在");
    IdentityStore changed = store;
    changed.active_id = std::string(id);
    return write_edit(store, changed, true);
}

std::optional<StoreError> upsert_identity(IdentityStore& store, IdentityProfile profile) {
    if (std::optional<StoreError> e = validate_identity_profile(profile)) return e;
    // A login name is used trimmed everywhere; stored trimmed, the file says
    // what is sent. Checked first, so a line break at its end is still refused.
    for (AuthEntry& entry : profile.auth_entries) entry.username = std::string(trim(entry.username));
    if (!profile.auth_username.empty()) profile.auth_username = std::string(trim(profile.auth_username));
    for (const IdentityProfile& other : store.profiles) {
        if (other.id != profile.id && other.label == profile.label) return invalid("身份名称已存在，请修改名称");
    }
    IdentityStore changed = store;
    auto same = std::find_if(changed.profiles.begin(), changed.profiles.end(),
                             [&](const IdentityProfile& p) { return p.id == profile.id; });
    if (same != changed.profiles.end()) {
        *same = std::move(profile);
    } else {
        changed.profiles.push_back(std::move(profile));
    }
    return write_edit(store, changed, false);
}

IdentityResult<IdentityProfile> delete_identity(IdentityStore& store, std::string_view id) {
    auto found = std::find_if(store.profiles.begin(), store.profiles.end(),
                              [&](const IdentityProfile& p) { return p.id == id; });
    if (found == store.profiles.end()) return invalid("要删除的身份不存在");
    const size_t index = static_cast<size_t>(found - store.profiles.begin());

    IdentityStore changed = store;
    IdentityProfile removed = std::move(changed.profiles[index]);
    changed.profiles.erase(changed.profiles.begin() + static_cast<std::ptrdiff_t>(index));
    if (changed.active_id && *changed.active_id == id) changed.active_id.reset();
    if (std::optional<StoreError> e = write_edit(store, changed, false)) return std::move(*e);
    return removed;
}

}  // namespace tovik
