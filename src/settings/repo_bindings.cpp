/*
 * Keeps the repository-to-identity bindings in a JSON file that several program instances share.
 * Each binding has a canonical path, an identity id, flags and alias path forms. Loading checks
 * the version, the paths and ids, and that no path appears twice; a failed load gives a store that
 * refuses every write. Every change runs under the file's lock against a fresh read of the file:
 * change_bindings_file writes the new list, and write_change merges this store's change into what
 * others saved, giving up on a conflict. Lookups match a folder by canonical path, falling back to
 * its lexical form and aliases when the folder cannot be resolved.
 */
#include "settings/repo_bindings.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "git/repo_open.hpp"
#include "identity/identity_store.hpp"
#include "identity/remote_read.hpp"
#include "platform/data_dir.hpp"
#include "platform/file_lock.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/path_root.hpp"
#include "util/json.hpp"
#include "util/list_merge.hpp"
#include "util/text.hpp"

namespace tovik {

std::optional<std::string> bindings_file_path() {
    // data_file_path decides where the file lives; none means the store cannot be located, and
    // loading then fails.
    return platform::data_file_path("repository-identities.json", {"HOME"});
}

namespace {

// The message every write gives once the store is not writable, as after a failed load.
constexpr std::string_view kReadOnlyText = "仓库身份绑定配置处于只读保护状态；请先修复或备份损坏的文件后重启";

// The shapes are never destroyed: a worker may still read the bindings
// while the program exits.
const json::RecordShape& kFileShape = *new json::RecordShape{"StoreFile", {{"version", true}, {"bindings", true}}, false};
// The field order fixes the indices read_binding switches on: 0 path, 1 identityId, 2 confirmed, 3
// public, 4 aliases. Only path and identityId carry a true flag.
const json::RecordShape& kBindingShape = *new json::RecordShape{
    "Binding",
    {{"path", true}, {"identityId", true}, {"confirmed", false}, {"public", false}, {"aliases", false}},
    false};

bool is_blank(std::string_view text) { return trim(text).empty(); }

// Fields missing from the record keep the Binding defaults; each present field must have the right
// JSON type, or the whole binding fails.
Status read_binding(const json::Reader& reader, const json::Value& value, Binding& out) {
    return reader.record(value, kBindingShape, [&](size_t field, const json::Value& member) -> Status {
        switch (field) {
            case 0:
            case 1: {
                Result<std::string> text = reader.string(member);
                if (!text) return text.take_failure();
                (field == 0 ? out.path : out.identity_id) = std::move(*text);
                return ok_status();
            }
            case 2:
            case 3: {
                Result<bool> flag = reader.boolean(member);
                if (!flag) return flag.take_failure();
                (field == 2 ? out.confirmed : out.is_public) = *flag;
                return ok_status();
            }
            default: {
                Result<std::vector<std::string>> list = reader.string_list(member);
                if (!list) return list.take_failure();
                out.aliases = std::move(*list);
                return ok_status();
            }
        }
    });
}

// Two saves of one process never share a temporary name.
std::atomic<uint64_t> g_save_counter{0};

std::string temp_path_for(const std::string& target, const std::string& folder) {
    std::optional<std::string> name = platform::final_component(target);
    // A missing, empty or non-UTF-8 target name falls back to "bindings" in the temporary name.
    if (!name || name->empty() || !is_valid_utf8(*name)) name = "bindings";
    const uint64_t counter = g_save_counter.fetch_add(1);
    return platform::join_path(folder, fmt::format(".{}.tmp.{}.{}", *name, platform::current_process_id(), counter));
}

// The returned store is not writable, so saves and changes are refused until a restart loads the
// file again. Its path is empty when no file path can be found.
BindingStoreLoad failed_load(const StoreError& error) {
    BindingStoreLoad load;
    load.store.path = bindings_file_path().value_or(std::string());
    load.store.writable = false;
    load.message = error.text();
    return load;
}

}  // namespace

Result<std::string> encode_bindings_file(const std::vector<Binding>& bindings) {
    json::OrderedJson root = json::OrderedJson::object();
    // Always writes version 2 and all five fields per binding, with defaults included, so a reread
    // gives back the same records.
    write_version_member(root, 2);
    json::OrderedJson list = json::OrderedJson::array();
    for (const Binding& b : bindings) {
        json::OrderedJson item = json::OrderedJson::object();
        item["path"] = b.path;
        item["identityId"] = b.identity_id;
        item["confirmed"] = b.confirmed;
        item["public"] = b.is_public;
        item["aliases"] = b.aliases;
        list.push_back(std::move(item));
    }
    root["bindings"] = std::move(list);
    return json::write_pretty(root);
}

Result<StoreFileBindings> decode_bindings_file(std::string_view text) {
    Result<json::Document> doc = json::parse(text);
    if (!doc) return doc.take_failure();
    json::Reader reader(*doc);
    StoreFileBindings file;
    // The version is not range-checked here; read_bindings_file does that.
    Status read = reader.record(doc->root(), kFileShape, [&](size_t field, const json::Value& member) -> Status {
        if (field == 0) {
            Result<uint32_t> version = reader.u32(member);
            if (!version) return version.take_failure();
            file.version = *version;
            return ok_status();
        }
        // The list is cleared before the sequence is read, so a repeated bindings member replaces
        // the earlier one rather than adding to it.
        file.bindings.clear();
        return reader.sequence(member, [&](const json::Value& item) -> Status {
            Binding binding;
            if (Status s = read_binding(reader, item, binding); !s) return s;
            file.bindings.push_back(std::move(binding));
            return ok_status();
        });
    });
    if (!read) return read.take_failure();
    return file;
}

namespace {

// The bindings the file at `path` holds now, checked as a load checks them;
// none when it does not exist.
Result<std::optional<std::vector<Binding>>, StoreError> read_bindings_file(const std::string& path) {
    Result<std::optional<std::string>> text = platform::read_file_if_exists(path);
    if (!text) return StoreError::io(kBindingStore, path, text.take_error());
    // A missing file is no error: the result holds no list, which callers treat as "nothing saved
    // yet".
    if (!text->has_value()) return std::optional<std::vector<Binding>>();

    Result<StoreFileBindings> file = decode_bindings_file(**text);
    if (!file) return StoreError::corrupt(kBindingStore, path, file.take_error());
    if (file->version != 1 && file->version != 2) {
        return StoreError::corrupt(kBindingStore, path, fmt::format("不支持的数据版本 {}", file->version));
    }
    // Version-1 bindings are all marked unconfirmed, so each must be checked again.
    if (file->version == 1) {
        // An older version recorded bindings without a remote check.
        for (Binding& b : file->bindings) b.confirmed = false;
    }
    // A single bad entry marks the whole file corrupt. For example, a relative path, a blank
    // identity id, or a second binding with the same path by same_repo_path.
    for (size_t i = 0; i < file->bindings.size(); ++i) {
        const Binding& b = file->bindings[i];
        if (b.path.empty() || !platform::is_absolute_path(b.path)) {
            return StoreError::corrupt(kBindingStore, path, "包含无效的仓库路径");
        }
        if (is_blank(b.identity_id)) return StoreError::corrupt(kBindingStore, path, "包含空的身份 ID");
        for (size_t j = 0; j < i; ++j) {
            if (same_repo_path(file->bindings[j].path, b.path)) {
                return StoreError::corrupt(kBindingStore, path, "包含重复的仓库路径");
            }
        }
    }
    return std::optional<std::vector<Binding>>(std::move(file->bindings));
}

}  // namespace

BindingStoreLoad load_binding_store() {
    const std::optional<std::string> path = bindings_file_path();
    if (!path) return failed_load(StoreError::unsupported(kBindingStore, "无法定位用户配置目录"));

    Result<std::optional<std::vector<Binding>>, StoreError> bindings = read_bindings_file(*path);
    if (!bindings) return failed_load(bindings.error());
    BindingStoreLoad load;
    load.store.path = *path;
    load.store.writable = true;
    // No file means an empty store that is still writable; the file is created on first save.
    if (bindings->has_value()) load.store.bindings = std::move(**bindings);
    return load;
}

std::optional<StoreError> save_bindings(const BindingStore& store) {
    if (!store.writable) return StoreError::invalid(kBindingStore, std::string(kReadOnlyText));
    Result<std::string> bytes = encode_bindings_file(store.bindings);
    if (!bytes) return StoreError::invalid(kBindingStore, bytes.take_error());

    // A path with no parent saves into the current folder.
    const std::string folder = platform::parent_path(store.path).value_or(".");
    if (Status s = platform::create_directories(folder); !s)
        return StoreError::io(kBindingStore, folder, s.take_error());

    const std::string temp = temp_path_for(store.path, folder);
    if (std::optional<platform::ReplaceFailure> failure = platform::replace_file_atomically(store.path, temp, *bytes)) {
        // A failed final move is reported against the target path; earlier steps against the
        // temporary file.
        const std::string& where = failure->step == platform::ReplaceStep::Move ? store.path : temp;
        return StoreError::io(kBindingStore, where, std::move(failure->message));
    }
    return std::nullopt;
}

namespace {

bool same_binding_path(const Binding& a, const Binding& b) { return same_repo_path(a.path, b.path); }

// Other instances of the program (a second window) write the same file, so
// a change is made on the file as it is, never on this store's older copy:
// under the file's lock the file is read again and what it holds now goes
// to `change`, which gives the bindings to write, none to write nothing, or
// an error. After none or a Changed error the store holds what the file
// holds.
template <typename Change>
std::optional<StoreError> change_bindings_file(BindingStore& store, Change change) {
    if (!store.writable) return StoreError::invalid(kBindingStore, std::string(kReadOnlyText));
    // The lock lives until return, so the read, the change and the write all happen under it.
    Result<platform::FileLock, StoreError> lock = lock_store_file(kBindingStore, store.path);
    if (!lock) return lock.take_error();
    Result<std::optional<std::vector<Binding>>, StoreError> read = read_bindings_file(store.path);
    if (!read) return read.take_error();
    // Instances replace the file but never remove it: without one, nobody
    // saved anything that this change could undo.
    std::vector<Binding> current = read->has_value() ? std::move(**read) : store.bindings;

    Result<std::optional<std::vector<Binding>>, StoreError> next = change(current);
    if (!next) {
        // On a Changed error the store takes the file's list, so the user sees what was saved
        // elsewhere before retrying.
        if (next.error().kind == StoreError::Kind::Changed) store.bindings = std::move(current);
        return next.take_error();
    }
    if (!next->has_value()) {
        store.bindings = std::move(current);
        return std::nullopt;
    }
    // The write goes out from a copy, so a failed save leaves this store's list as it was.
    BindingStore written = store;
    written.bindings = std::move(**next);
    if (std::optional<StoreError> e = save_bindings(written)) return e;
    store.bindings = std::move(written.bindings);
    return std::nullopt;
}

// Writes `changed`, the store after one change, as a merge into what the file
// holds now: bindings the change left alone are taken as the file has them.
// When another instance changed or removed a binding that this change
// changes too, nothing is written (either side would undo the other) and
// the store takes the file's list.
std::optional<StoreError> write_change(BindingStore& store, const BindingStore& changed) {
    const std::vector<Binding>& base = store.bindings;  // read before the store changes
    return change_bindings_file(
        store, [&](const std::vector<Binding>& current) -> Result<std::optional<std::vector<Binding>>, StoreError> {
            // Three-way merge: base is the list before the change, changed the list after it, and
            // current what the file holds now; bindings are matched by path.
            ListMerge<Binding> merge = merge_lists(base, changed.bindings, current, same_binding_path);
            if (merge.conflict) {
                return StoreError::changed(
                    kBindingStore,
                    fmt::format(
                        "仓库 {} 的身份关联已在其他窗口中更改，本次更改未保存；已重新读取仓库关联，请核对后重试。",
                        merge.conflict->path));
            }
            return std::optional<std::vector<Binding>>(std::move(merge.merged));
        });
}

}  // namespace

std::optional<StoreError> unbind_identity(BindingStore& store, std::string_view identity_id) {
    return change_bindings_file(
        store, [&](const std::vector<Binding>& current) -> Result<std::optional<std::vector<Binding>>, StoreError> {
            std::vector<Binding> kept = current;
            // No binding used this identity: nothing is written, and the store is refreshed from
            // the file.
            if (std::erase_if(kept, [&](const Binding& b) { return b.identity_id == identity_id; }) == 0) {
                return std::optional<std::vector<Binding>>();
            }
            return std::optional<std::vector<Binding>>(std::move(kept));
        });
}

// ---- Path forms -------------------------------------------------------------

namespace {

// The length of the prefix and root of an absolute path: "/" on POSIX; on
// Win32 the root as the file layer reads it.
size_t root_length(std::string_view path) {
    // On POSIX only a leading "/" is a root; relative text gives 0.
    if (platform::preferred_separator() == '/') return path.starts_with('/') ? 1 : 0;
    return platform::windows_root_length(path);
}

}  // namespace

// Lexical normalisation without touching the file system. A relative path is first joined to the
// current folder. Then "." and empty parts are dropped and ".." removes the part before it, or is
// ignored at the root; "/a/./b/../c/" becomes "/a/c", and "/.." becomes "/".
Result<std::string> normalize_repo_path(std::string_view text) {
    std::string input(text);
    if (!platform::is_absolute_path(text)) {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec) return Failure{platform::os_error_message(ec.value())};
        const std::u8string cwd_text = cwd.u8string();
        input = platform::join_path(std::string(cwd_text.begin(), cwd_text.end()), text);
    }
    const size_t root = root_length(input);
    std::string out = input.substr(0, root);
    std::vector<std::string_view> parts;
    const std::string_view rest = std::string_view(input).substr(root);
    size_t i = 0;
    // The loop runs with i equal to rest.size() to read the last part; a trailing separator gives
    // an empty part, which is skipped.
    while (i <= rest.size()) {
        size_t end = i;
        while (end < rest.size() && !platform::is_separator(rest[end])) ++end;
        const std::string_view part = rest.substr(i, end - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = end + 1;
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        // A separator is added before the first part only when the root does not already end in
        // one.
        if (k > 0 || (!out.empty() && !platform::is_separator(out.back()))) out.push_back(platform::preferred_separator());
        out.append(parts[k]);
    }
    return out;
}

std::optional<StoreError> lexical_path_text(std::string_view path, std::string& out) {
    Result<std::string> normal = normalize_repo_path(path);
    if (!normal) return StoreError::io(kBindingStore, std::string(path), normal.take_error());
    if (!is_valid_utf8(*normal)) return StoreError::invalid(kBindingStore, "仓库路径不能转换为 UTF-8");
    out = std::move(*normal);
    return std::nullopt;
}

// Path equality is the platform's rule throughout, whether or not it ignores case.
bool same_repo_path(std::string_view a, std::string_view b) { return platform::same_path(a, b); }

// ---- Lookups and changes ----------------------------------------------------

FolderFacts read_folder_facts(std::string_view folder) {
    FolderFacts facts;
    facts.directory = platform::is_directory(folder);
    facts.repository = facts.directory && is_git_repository_dir(folder);
    facts.canonical = platform::canonical_path(folder);
    return facts;
}

std::optional<size_t> find_binding(const std::vector<Binding>& bindings, std::string_view folder) {
    if (is_blank(folder)) return std::nullopt;
    FolderFacts facts;
    // Only the canonical form is filled in; the other facts are not needed for the lookup.
    facts.canonical = platform::canonical_path(folder);
    return find_binding(bindings, folder, facts);
}

std::optional<size_t> find_binding(const std::vector<Binding>& bindings, std::string_view folder,
                                   const FolderFacts& facts) {
    if (is_blank(folder)) return std::nullopt;
    // While the folder resolves, only binding paths are compared; aliases count only when it does
    // not.
    if (const Result<std::string>& canonical = facts.canonical) {
        // A canonical path that is not UTF-8 cannot equal a stored path, so there is no match.
        if (!is_valid_utf8(*canonical)) return std::nullopt;
        for (size_t i = 0; i < bindings.size(); ++i) {
            if (same_repo_path(bindings[i].path, *canonical)) return i;
        }
        return std::nullopt;
    }
    // The folder is gone or unreadable: the forms it was known under still count.
    std::string lexical;
    // A folder whose lexical form cannot be made is treated as unbound, not as an error.
    if (lexical_path_text(folder, lexical)) return std::nullopt;
    for (size_t i = 0; i < bindings.size(); ++i) {
        if (same_repo_path(bindings[i].path, lexical)) return i;
        for (const std::string& alias : bindings[i].aliases) {
            if (same_repo_path(alias, lexical)) return i;
        }
    }
    return std::nullopt;
}

bool is_bound_to_identity(const std::vector<Binding>& bindings, std::string_view folder, std::string_view identity_id) {
    const std::optional<size_t> index = find_binding(bindings, folder);
    // Being bound is not enough; the binding must pass confirmed_for for this identity id.
    return index && bindings[*index].confirmed_for(identity_id);
}

std::optional<StoreError> bind_repository(BindingStore& store, std::string_view folder, std::string_view identity_id,
                                          bool is_public) {
    if (is_blank(folder) || is_blank(identity_id))
        return StoreError::invalid(kBindingStore, "仓库路径和身份 ID 不能为空");
    Result<std::string> canonical = platform::canonical_path(folder);
    if (!canonical) return StoreError::io(kBindingStore, std::string(folder), canonical.take_error());
    // The checks run on the canonical form, so a link to a directory counts as a directory.
    if (!platform::is_directory(*canonical)) return StoreError::invalid(kBindingStore, "仓库路径必须是目录");
    if (!is_valid_utf8(*canonical)) return StoreError::invalid(kBindingStore, "仓库路径不能转换为 UTF-8");
    std::string lexical;
    if (std::optional<StoreError> e = lexical_path_text(folder, lexical)) return e;

    BindingStore copy = store;
    // A path form belongs to one binding only.
    for (Binding& b : copy.bindings) {
        if (same_repo_path(b.path, *canonical)) continue;
        std::erase_if(b.aliases, [&](const std::string& alias) { return same_repo_path(alias, lexical); });
    }
    const bool lexical_is_canonical = same_repo_path(lexical, *canonical);
    auto existing = std::find_if(copy.bindings.begin(), copy.bindings.end(),
                                 [&](const Binding& b) { return same_repo_path(b.path, *canonical); });
    if (existing != copy.bindings.end()) {
        existing->identity_id = std::string(identity_id);
        existing->confirmed = true;
        existing->is_public = is_public;
        const bool known = std::any_of(existing->aliases.begin(), existing->aliases.end(),
                                       [&](const std::string& alias) { return same_repo_path(alias, lexical); });
        // The typed form becomes an alias only when it differs from the canonical path and is not
        // yet listed. For example, binding /home/u/link, which resolves to /home/u/real, stores
        // path real with alias link.
        if (!lexical_is_canonical && !known) existing->aliases.push_back(lexical);
    } else {
        Binding added;
        added.path = *canonical;
        added.identity_id = std::string(identity_id);
        added.confirmed = true;
        added.is_public = is_public;
        if (!lexical_is_canonical) added.aliases.push_back(lexical);
        copy.bindings.push_back(std::move(added));
    }
    // The change is merged into the file's current contents rather than written as this copy.
    return write_change(store, copy);
}

namespace {

// The binding a path text stands for, by its lexical form first, then its
// aliases, then its canonical form.
std::optional<StoreError> resolve_binding(const std::vector<Binding>& bindings, std::string_view path,
                                          std::optional<size_t>& out) {
    out.reset();
    if (is_blank(path)) return std::nullopt;
    std::string lexical;
    if (std::optional<StoreError> e = lexical_path_text(path, lexical)) return e;
    for (size_t i = 0; i < bindings.size(); ++i) {
        if (same_repo_path(bindings[i].path, lexical)) {
            out = i;
            return std::nullopt;
        }
    }
    std::vector<size_t> holders;
    for (size_t i = 0; i < bindings.size(); ++i) {
        for (const std::string& alias : bindings[i].aliases) {
            if (same_repo_path(alias, lexical)) {
                holders.push_back(i);
                break;
            }
        }
    }
    // Exactly one alias holder is taken. Several are refused, because the text could mean any of
    // them.
    if (holders.size() == 1) {
        out = holders.front();
        return std::nullopt;
    }
    if (holders.size() > 1) return StoreError::invalid(kBindingStore, "仓库路径对应多条旧关联，请先检查仓库身份配置");
    Result<std::string> canonical = platform::canonical_path(path);
    // A path that fails to canonicalise is just no match here, not an error.
    if (!canonical || !is_valid_utf8(*canonical)) return std::nullopt;
    for (size_t i = 0; i < bindings.size(); ++i) {
        if (same_repo_path(bindings[i].path, *canonical)) {
            out = i;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<StoreError> unbind_repositories(BindingStore& store, std::string_view folder,
                                              const std::vector<std::string>& remaining_recent) {
    std::set<size_t> targets;
    std::optional<size_t> resolved;
    if (std::optional<StoreError> e = resolve_binding(store.bindings, folder, resolved)) return e;
    if (resolved) targets.insert(*resolved);
    // Both lookups add their match, because they can disagree: the lexical or alias match and the
    // canonical match may be different bindings.
    if (std::optional<size_t> found = find_binding(store.bindings, folder)) targets.insert(*found);
    if (targets.empty()) return std::nullopt;

    std::string released;
    if (std::optional<StoreError> e = lexical_path_text(folder, released)) return e;

    // Bindings still reached by some remaining recent entry are kept. For them only the released
    // path form is dropped from the aliases.
    std::set<size_t> in_use;
    bool kept_same_form = false;
    for (const std::string& kept : remaining_recent) {
        std::optional<size_t> kept_resolved;
        if (std::optional<StoreError> e = resolve_binding(store.bindings, kept, kept_resolved)) return e;
        if (kept_resolved) in_use.insert(*kept_resolved);
        if (std::optional<size_t> found = find_binding(store.bindings, kept)) in_use.insert(*found);
        std::string kept_lexical;
        if (std::optional<StoreError> e = lexical_path_text(kept, kept_lexical)) return e;
        if (same_repo_path(kept_lexical, released)) kept_same_form = true;
    }

    BindingStore copy = store;
    bool changed = false;
    std::vector<size_t> removals;
    for (size_t index : targets) {
        if (!in_use.count(index)) {
            removals.push_back(index);
            continue;
        }
        // Another recent entry uses the same lexical form, so the alias stays too.
        if (kept_same_form) continue;
        const size_t before = copy.bindings[index].aliases.size();
        std::erase_if(copy.bindings[index].aliases,
                      [&](const std::string& alias) { return same_repo_path(alias, released); });
        changed = changed || copy.bindings[index].aliases.size() != before;
    }
    // Removals run from the highest index down, so each erase leaves the indices still to come
    // valid.
    std::sort(removals.rbegin(), removals.rend());
    for (size_t index : removals) copy.bindings.erase(copy.bindings.begin() + static_cast<std::ptrdiff_t>(index));
    changed = changed || !removals.empty();
    // Nothing to remove or change: no write, and the store is not refreshed from the file.
    if (!changed) return std::nullopt;
    return write_change(store, copy);
}

std::string_view binding_status_label(std::string_view message) {
    // The first fragment found decides, so the order of the checks matters; a message with none of
    // them gets the generic label.
    auto has = [&](std::string_view part) { return message.find(part) != std::string_view::npos; };
    if (has("尚未保存访问令牌")) return "未保存访问令牌";
    if (has("令牌与认证用户名的配对")) return "令牌登录名不匹配";
    if (has("未配置 HTTPS")) return "未配置身份认证";
    if (has("认证地址") && has("不匹配")) return "认证地址不匹配";
    if (has("没有可检测的远程")) return "未配置远程";
    if (has("远程不是 HTTPS")) return "远程不是 HTTPS";
    if (has("令牌未通过") || has("仓库读取权限")) return "认证失败或无权限";
    if (has("无法连接远程主机")) return "远程连接失败";
    // A message about the 20-second timeout gets the same label as a failed connection.
    if (has("超过 20 秒")) return "远程连接失败";
    return "远程验证失败";
}

std::optional<std::string> reverify_lost_remote_message(std::string_view repo_path, std::string_view remote_url,
                                                        const std::vector<AuthEntry>& entries_at_start,
                                                        const IdentityProfile& current) {
    const std::vector<AuthEntry> now = effective_auth_entries(current);
    // Entries are compared in order, together with legacy_vault_key, so a reordered or re-keyed
    // entry also counts as a change.
    const bool same_entries = std::equal(
        now.begin(), now.end(), entries_at_start.begin(), entries_at_start.end(), [](const AuthEntry& a, const AuthEntry& b) {
            return a.url == b.url && a.username == b.username && a.legacy_vault_key == b.legacy_vault_key;
        });
    if (!same_entries) return std::string("验证期间身份的仓库认证已变更，请重新验证关联。");
    Result<std::string> remote = read_https_remote_bounded(std::string(repo_path));
    if (!remote) {
        return fmt::format("验证期间无法再读取当前仓库的 HTTPS 远程：{} 请重新验证关联。", remote.error());
    }
    if (*remote != remote_url) return std::string("验证期间当前仓库的远程地址已变更，请重新验证关联。");
    // None: the entries and the remote are as they were when the check started, so its result
    // still holds.
    return std::nullopt;
}

}  // namespace tovik
