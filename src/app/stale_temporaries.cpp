/*
 * Removes temporary files and folders left behind by processes of this program that have ended.
 * own_temporary_places collects the folders to scan, each with the name patterns expected in it:
 * the system temporary folder plus the parent folders of the stored data files.
 * remove_stale_temporaries lists each folder and matches every name against that folder's
 * patterns. The first pattern a name fits decides what happens to it. The overload without
 * arguments joins the two and checks the real process table.
 */
#include "app/stale_temporaries.hpp"

#include <map>

#include "folder_delete/deletion_record.hpp"
#include "git/outside_repository.hpp"
#include "identity/identity_types.hpp"
#include "platform/entry_removal.hpp"
#include "platform/process.hpp"
#include "settings/recent_repos.hpp"
#include "settings/repo_bindings.hpp"
#include "settings/settings.hpp"
#include "sync/selective_push.hpp"
#include "util/text.hpp"
#include "worktree/commit_job.hpp"

namespace tovik {

// The first number after the prefix is the maker's id; a value comes back only when the rest of
// the name also fits the pattern's further numbers, separator and suffix.
std::optional<uint64_t> maker_of_temporary(std::string_view name, const TemporaryNamePattern& pattern) {
    return numbered_name_first(name, pattern.prefix, pattern.separator, pattern.more_numbers, pattern.suffix);
}

std::vector<TemporaryPlace> own_temporary_places() {
    std::vector<TemporaryPlace> places;
    // Without a system temporary folder only the data folders are scanned.
    if (Result<std::string> temp = platform::temp_folder()) {
        using platform::FileKind;
        // Each of these names is the prefix, the maker's id, then two more numbers each after '-',
        // then the suffix. For example "tovik-hunk-4321-5-6.patch" has maker 4321. Only the
        // selective-push folder has its own way of removal.
        places.push_back({*temp,
                          {{std::string(kTempCommitDirPrefix), '-', 2, "", FileKind::Directory},
                           {"tovik-head-", '-', 2, "", FileKind::Directory},
                           {"tovik-hunk-", '-', 2, ".patch", FileKind::File},
                           {std::string(kOutsideFolderPrefix), '-', 2, "", FileKind::Directory},
                           {std::string(kSelectivePushDirPrefix), '-', 2, "", FileKind::Directory,
                            remove_selective_push_leftover}}});
    }

    // Each stored file is replaced through a sibling ".{name}.tmp.{pid}.{n}";
    // the identity store through "{name}.tmp.{pid}".
    std::map<std::string, std::vector<TemporaryNamePattern>> by_folder;
    // Patterns are grouped by parent folder, so stored files that share a folder are listed only
    // once.
    const auto add = [&by_folder](const std::optional<std::string>& file, bool identity_store) {
        if (!file) return;
        std::optional<std::string> folder = platform::parent_path(*file);
        std::optional<std::string> name = platform::final_component(*file);
        // A file with no parent, or an empty one, is skipped, so the current directory is never
        // scanned by accident.
        if (!folder || folder->empty() || !name) return;
        TemporaryNamePattern pattern;
        if (identity_store) {
            // The identity store's name is "{name}.tmp." plus the maker's id alone (no further
            // numbers), e.g. "x.json.tmp.4321".
            pattern.prefix = *name + ".tmp.";
        } else {
            // Other stored files take ".{name}.tmp.", the id, then one more number after '.', e.g.
            // ".x.tmp.4321.7".
            pattern.prefix = "." + *name + ".tmp.";
            pattern.separator = '.';
            pattern.more_numbers = 1;
        }
        by_folder[*folder].push_back(std::move(pattern));
    };
    add(recent_repos_path(), false);
    add(bindings_file_path(), false);
    Result<std::string> preferences = preferences_file_path();
    // A failed path lookup becomes none, so add skips it.
    add(preferences ? std::optional<std::string>(*preferences) : std::nullopt, false);
    Result<std::string> identities = identity_store_path();
    // The identity store is looked at only when its path ends in ".json".
    if (identities && ends_with(*identities, ".json")) add(*identities, true);
    // A folder-deletion record is replaced through ".folder-deletion-{pid}-{n}.tmp"
    // (the record itself is no temporary: it is settled with the user).
    if (std::optional<std::string> records = deletion_record_folder()) {
        by_folder[*records].push_back({".folder-deletion-", '-', 1, ".tmp", platform::FileKind::File});
    }
    // The data folders follow the temporary folder, in the map's sorted folder order.
    for (auto& [folder, patterns] : by_folder) places.push_back({folder, std::move(patterns)});
    return places;
}

size_t remove_stale_temporaries(const std::vector<TemporaryPlace>& places,
                                const std::function<bool(uint64_t)>& running) {
    const uint64_t self = platform::current_process_id();
    size_t removed = 0;
    for (const TemporaryPlace& place : places) {
        Result<std::vector<std::string>> names = platform::list_folder(place.folder);
        // A folder that cannot be listed is passed over.
        if (!names) continue;
        for (const std::string& name : *names) {
            for (const TemporaryNamePattern& pattern : place.patterns) {
                const std::optional<uint64_t> maker = maker_of_temporary(name, pattern);
                if (!maker) continue;
                // Any break ends the search for this name, so a name one pattern claims is never
                // tried against the next one. This process's own id is checked first and keeps its
                // temporaries whatever `running` says.
                if (*maker == self || running(*maker)) break;
                const std::string path = platform::join_path(place.folder, name);
                Result<platform::LinkStatus> status = platform::status_no_follow(path);
                // The status is read without following links, so a link never has the pattern's
                // kind and is left alone.
                if (!status || status->kind != pattern.kind) break;
                if (!platform::owned_by_current_user_no_follow(path)) break;
                // Uses the pattern's own remover when it has one. Otherwise a folder is removed as
                // a whole entry and a file as a plain file.
                const Status gone = pattern.remove                                  ? pattern.remove(path)
                                    : pattern.kind == platform::FileKind::Directory ? platform::remove_entry(path)
                                                                                    : platform::remove_file(path);
                // A failed removal is not counted and is not retried until the next call.
                if (gone) ++removed;
                break;
            }
        }
    }
    return removed;
}

size_t remove_stale_temporaries() {
    return remove_stale_temporaries(own_temporary_places(),
                                    [](uint64_t id) { return platform::process_is_running(id); });
}

}  // namespace tovik
