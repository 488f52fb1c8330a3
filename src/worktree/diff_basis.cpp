#include "worktree/diff_basis.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "git/repository_layout.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

namespace {

// Far more links than any dotfile manager chains; git's own limit for
// symbolic refs is 5, the system's for links 40.
constexpr int kMostLinks = 40;
constexpr int kMostSymbolicRefs = 5;
// Replace refs are one per replaced object; a folder of more is read as
// unknown rather than walked on every snapshot.
constexpr size_t kMostReplaceEntries = 4096;
// HEAD and a loose ref are one short line.
constexpr uint64_t kRefFileBytes = 4096;

// The ref a HEAD or loose ref file names ("ref: refs/heads/main"), as git
// reads it: trailing blanks and line ends are not part of the name. None
// for a detached HEAD, and for a name that would lead out of the git folders.
std::optional<std::string> symbolic_target(std::string_view text, bool& unusable) {
    if (!starts_with(text, "ref:")) return std::nullopt;
    std::string_view name = text.substr(4);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    // Any byte a ref name may hold is kept, a name that is not UTF-8 too; only
    // what could step outside the refs folder is refused.
    bool safe = starts_with(name, "refs/") && name.find('\0') == std::string_view::npos &&
                name.find('\\') == std::string_view::npos;
    for (size_t start = 0; safe && start <= name.size();) {
        const size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") safe = false;
        start = slash + 1;
    }
    if (!safe) {
        unusable = true;
        return std::nullopt;
    }
    return std::string(name);
}

// Where git keeps a loose ref: refs of one working tree in its own git
// folder, every other one in the common folder.
std::string loose_ref_file(const RepositoryFolders& folders, const std::string& ref) {
    const bool own =
        starts_with(ref, "refs/worktree/") || starts_with(ref, "refs/bisect/") || starts_with(ref, "refs/rewritten/");
    return join_repo_path(own ? folders.git_dir : folders.common_dir, ref);
}

class BasisReader {
public:
    BasisReader(DiffBasis& basis, std::chrono::system_clock::time_point now) : basis_(basis) {
        const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        settled_before_ = now_ns - std::chrono::nanoseconds(kDiffBasisRacyMargin).count();
    }

    // The item itself; none when it could not be looked at.
    std::optional<platform::ItemMetadata> item(const std::string& path) {
        Result<platform::ItemMetadata> seen = platform::item_metadata_no_follow(path);
        std::optional<platform::ItemMetadata> metadata;
        if (seen) metadata = seen.value();
        if (!metadata) basis_.in_doubt = true;
        if (metadata && metadata->kind != platform::FileKind::Missing &&
            (metadata->modified_ns >= settled_before_ || metadata->created_ns >= settled_before_))
            basis_.in_doubt = true;
        if (seen_.insert(path).second) basis_.files.emplace_back(path, metadata);
        return metadata;
    }

    // A file git opens by its name, so through every link on the way: a
    // dotfile manager's link stays put while the file it leads to changes.
    // Returns the path the links end at.
    std::string followed(const std::string& path) {
        std::string at = path;
        for (int hop = 0; hop <= kMostLinks; ++hop) {
            // Read already, with the links after it: a whole commit's files
            // share most of their folders' attributes files.
            if (seen_.count(at) != 0) return at;
            const std::optional<platform::ItemMetadata> metadata = item(at);
            if (!metadata || metadata->kind != platform::FileKind::Link) return at;
            Result<std::string> target = platform::read_link(at);
            const std::optional<std::string> folder = platform::parent_path(at);
            if (!target || target->empty() || (!platform::is_absolute_path(*target) && !folder)) break;
            at = platform::is_absolute_path(*target) ? *target : platform::join_path(*folder, *target);
        }
        basis_.in_doubt = true;
        return at;
    }

    // HEAD and every ref it leads to: whatever its branch is named, a
    // commit to it changes only the ref's file.
    void head(const RepositoryFolders& folders) {
        std::string file = followed(platform::join_path(folders.git_dir, "HEAD"));
        for (int depth = 0; depth < kMostSymbolicRefs; ++depth) {
            Result<platform::RegularFilePrefix> text = platform::read_regular_file_prefix(file, kRefFileBytes);
            // A missing ref file: the ref is packed, in a reftable, or not
            // made yet; those files are read on their own.
            if (!text || text->kind != platform::FileKind::File) return;
            bool unusable = false;
            const std::optional<std::string> ref = symbolic_target(text->bytes, unusable);
            if (unusable) basis_.in_doubt = true;
            if (!ref) return;
            file = followed(loose_ref_file(folders, *ref));
        }
        basis_.in_doubt = true;
    }

    // A folder of refs as a whole: each entry under it, so a ref added,
    // removed or moved shows in its folder's times or its own.
    void ref_folder(const std::string& folder) {
        size_t entries = 0;
        walk(folder, 0, entries);
    }

    // One of the diff's own files in the working tree: as a folder it is a
    // submodule, whose commit and changes live in its own repository.
    void worktree_file(const std::string& path) {
        const std::optional<platform::ItemMetadata> metadata = item(path);
        if (metadata && metadata->kind == platform::FileKind::Directory) basis_.in_doubt = true;
    }

private:
    void walk(const std::string& folder, int depth, size_t& entries) {
        const std::optional<platform::ItemMetadata> metadata = item(folder);
        if (!metadata || metadata->kind != platform::FileKind::Directory) return;
        Result<std::vector<std::string>> names = platform::list_folder(folder);
        if (!names || depth > 8) {
            basis_.in_doubt = true;
            return;
        }
        std::sort(names->begin(), names->end());
        for (const std::string& name : names.value()) {
            if (++entries > kMostReplaceEntries) {
                basis_.in_doubt = true;
                return;
            }
            walk(platform::join_path(folder, name), depth + 1, entries);
        }
    }

    DiffBasis& basis_;
    int64_t settled_before_ = 0;
    std::set<std::string> seen_;
};

// The attributes files git reads for `path` inside the working tree: one in
// the root and one in each folder on the way to the file.
void add_attributes_files(const std::string& worktree, const std::string& path, std::vector<std::string>& files) {
    files.push_back(join_repo_path(worktree, ".gitattributes"));
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        files.push_back(join_repo_path(worktree, path.substr(0, slash) + "/.gitattributes"));
}

}  // namespace

DiffBasis read_diff_basis(const DiffSubject& subject, std::chrono::system_clock::time_point now) {
    DiffBasis basis;
    const std::optional<RepositoryFolders> folders = find_repository_folders(subject.worktree);
    if (!folders) {
        basis.in_doubt = true;
        return basis;
    }
    BasisReader reader(basis, now);
    if (subject.reads_worktree) {
        for (const std::string& path : subject.paths) reader.worktree_file(join_repo_path(folders->worktree, path));
    }
    if (subject.reads_index) reader.item(platform::join_path(folders->git_dir, "index"));
    if (subject.reads_head) reader.head(*folders);
    // Refs besides loose ones, read for HEAD and for replace refs alike.
    reader.item(platform::join_path(folders->common_dir, "packed-refs"));
    reader.item(join_repo_path(folders->common_dir, "reftable/tables.list"));
    // What stands in for an object (a replaced blob or tree in a working
    // tree's diff), and where a commit's parents end or are grafted.
    reader.ref_folder(join_repo_path(folders->common_dir, "refs/replace"));
    reader.followed(platform::join_path(folders->common_dir, "shallow"));
    reader.followed(join_repo_path(folders->common_dir, "info/grafts"));
    // The settings a diff follows: its algorithm, what counts as binary,
    // line-end and encoding conversions, hunk header patterns.
    std::vector<std::string> settings;
    settings.push_back(platform::join_path(folders->common_dir, "config"));
    settings.push_back(platform::join_path(folders->git_dir, "config.worktree"));
    settings.push_back(join_repo_path(folders->common_dir, "info/attributes"));
    for (std::string& file : files_read_outside(*folders)) settings.push_back(std::move(file));
    if (subject.paths.empty()) {
        settings.push_back(join_repo_path(folders->worktree, ".gitattributes"));
    } else {
        for (const std::string& path : subject.paths) add_attributes_files(folders->worktree, path, settings);
    }
    for (const std::string& file : settings) reader.followed(file);
    return basis;
}

DiffBasis read_diff_basis(const DiffSubject& subject) {
    return read_diff_basis(subject, std::chrono::system_clock::now());
}

bool diff_basis_holds(const DiffBasis& before, const DiffBasis& current) {
    return !before.in_doubt && !current.in_doubt && before.files == current.files;
}

bool diff_basis_changed(const DiffBasis& before, const DiffBasis& current) { return before.files != current.files; }

}  // namespace tovik
