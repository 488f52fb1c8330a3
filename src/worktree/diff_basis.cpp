#include "worktree/diff_basis.hpp"

#include "git/repository_layout.hpp"
#include "platform/fs.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

namespace {

// The attributes files git reads for `path` inside the working tree: one in
// the root and one in each folder on the way to the file.
void add_attributes_files(const std::string& worktree, const std::string& path, std::vector<std::string>& files) {
    files.push_back(join_repo_path(worktree, ".gitattributes"));
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        files.push_back(join_repo_path(worktree, path.substr(0, slash) + "/.gitattributes"));
}

// The files whose change can change what a load of `subject` shows.
std::optional<std::vector<std::string>> files_of(const DiffSubject& subject) {
    const std::optional<RepositoryFolders> folders = find_repository_folders(subject.worktree);
    if (!folders) return std::nullopt;
    std::vector<std::string> files;
    if (subject.reads_worktree) {
        for (const std::string& path : subject.paths) files.push_back(join_repo_path(folders->worktree, path));
    }
    if (subject.reads_index) files.push_back(platform::join_path(folders->git_dir, "index"));
    if (subject.reads_head) {
        files.push_back(platform::join_path(folders->git_dir, "HEAD"));
        if (subject.branch) files.push_back(join_repo_path(folders->common_dir, "refs/heads/" + *subject.branch));
        files.push_back(platform::join_path(folders->common_dir, "packed-refs"));
        files.push_back(join_repo_path(folders->common_dir, "reftable/tables.list"));
    }
    // The settings a diff follows: its algorithm, what counts as binary,
    // line-end and encoding conversions, hunk header patterns.
    files.push_back(platform::join_path(folders->common_dir, "config"));
    files.push_back(platform::join_path(folders->git_dir, "config.worktree"));
    files.push_back(join_repo_path(folders->common_dir, "info/attributes"));
    for (std::string& file : files_read_outside(*folders)) files.push_back(std::move(file));
    if (subject.paths.empty()) {
        files.push_back(join_repo_path(folders->worktree, ".gitattributes"));
    } else {
        for (const std::string& path : subject.paths) add_attributes_files(folders->worktree, path, files);
    }
    return files;
}

}  // namespace

DiffBasis read_diff_basis(const DiffSubject& subject, std::chrono::system_clock::time_point now) {
    DiffBasis basis;
    const std::optional<std::vector<std::string>> files = files_of(subject);
    if (!files) {
        basis.in_doubt = true;
        return basis;
    }
    const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const int64_t settled_before = now_ns - std::chrono::nanoseconds(kDiffBasisRacyMargin).count();
    const size_t worktree_files = subject.reads_worktree ? subject.paths.size() : 0;
    for (size_t i = 0; i < files->size(); ++i) {
        Result<platform::ItemMetadata> seen = platform::item_metadata_no_follow((*files)[i]);
        std::optional<platform::ItemMetadata> metadata;
        if (seen) metadata = seen.value();
        if (!metadata) basis.in_doubt = true;
        if (metadata && metadata->kind != platform::FileKind::Missing) {
            if (metadata->modified_ns >= settled_before || metadata->created_ns >= settled_before)
                basis.in_doubt = true;
            // The diff's own file as a folder: a submodule, whose commit
            // and changes live in its own repository.
            if (i < worktree_files && metadata->kind == platform::FileKind::Directory) basis.in_doubt = true;
        }
        basis.files.emplace_back((*files)[i], metadata);
    }
    return basis;
}

DiffBasis read_diff_basis(const DiffSubject& subject) {
    return read_diff_basis(subject, std::chrono::system_clock::now());
}

bool diff_basis_holds(const DiffBasis& before, const DiffBasis& current) {
    return !before.in_doubt && !current.in_doubt && before.files == current.files;
}

}  // namespace tovik
