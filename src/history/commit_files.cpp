/*
 * Lists the files one commit changed. commit_file_stats finds the first parent and runs a
 * name-status and a numstat diff with -z, and merge_commit_file_listings pairs their entries by
 * position. Both diffs use the same rename detection, so the two listings name the same files in
 * the same order. load_commit_files_job runs this on a worker and sends one result tagged with the
 * request's commit and generation.
 */
#include "history/commit_files.hpp"

#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

std::vector<std::string_view> nul_pieces(std::string_view text) { return split(text, '\0'); }

std::optional<uint32_t> count_of(std::string_view field) {
    unsigned value = 0;
    // A field that is not a number, such as the "-" git writes for a binary file, yields no count.
    if (!parse_u32(field, value)) return std::nullopt;
    return static_cast<uint32_t>(value);
}

bool rename_or_copy(std::string_view status) { return !status.empty() && (status[0] == 'R' || status[0] == 'C'); }

}  // namespace

std::vector<CommitFileEntry> merge_commit_file_listings(std::string_view name_status, std::string_view numstat) {
    std::vector<CommitFileEntry> files;
    const std::vector<std::string_view> pieces = nul_pieces(name_status);
    for (size_t i = 0; i < pieces.size();) {
        const std::string_view piece = pieces[i];
        const size_t tab = piece.find('\t');
        // A piece holding status and both paths separated by tabs ("R100\told\tnew") is taken
        // whole; in the -z form the status stands alone and each path is its own piece, handled
        // below.
        if (tab != std::string_view::npos && rename_or_copy(piece)) {
            const std::vector<std::string_view> fields = split(piece.substr(tab + 1), '\t');
            if (fields.size() >= 2) {
                files.push_back({std::string(fields[1]), std::string(fields[0]), std::string(trim(piece.substr(0, tab))),
                                 std::nullopt, std::nullopt, false});
                i += 1;
                continue;
            }
        }
        std::string status;
        std::string_view path;
        if (tab != std::string_view::npos) {
            status = std::string(trim(piece.substr(0, tab)));
            path = piece.substr(tab + 1);
        } else {
            status = std::string(trim(piece));
            // A status with no path piece after it ends the listing.
            if (i + 1 >= pieces.size()) break;
            path = pieces[i + 1];
        }
        const bool tabbed = tab != std::string_view::npos;
        if (rename_or_copy(status)) {
            // Without a tab the pieces run status, old path, new path, so the new path sits two
            // further on; when it is missing, the old path stands in.
            const size_t next = tabbed ? i + 1 : i + 2;
            const std::string_view new_path = next < pieces.size() ? pieces[next] : path;
            files.push_back({std::string(new_path), std::string(path), status, std::nullopt, std::nullopt, false});
            i += tabbed ? 2 : 3;
        } else {
            files.push_back({std::string(path), std::nullopt, status, std::nullopt, std::nullopt, false});
            i += tabbed ? 1 : 2;
        }
    }

    struct Counts {
        std::optional<uint32_t> additions;
        std::optional<uint32_t> deletions;
    };
    std::vector<Counts> counts;
    const std::vector<std::string_view> entries = nul_pieces(numstat);
    for (size_t j = 0; j < entries.size();) {
        const std::vector<std::string_view> fields = split(entries[j], '\t');
        // A piece that is not a count line, such as the empty one after the last NUL, is passed
        // over.
        if (fields.size() < 3) {
            j += 1;
            continue;
        }
        counts.push_back({count_of(fields[0]), count_of(fields[1])});
        // The -z form of a rename leaves the path field empty; both paths follow.
        j += fields[2].empty() ? 3 : 1;
    }
    // Counts are matched to files by index alone; when one listing is longer, its extra entries
    // are left unmatched.
    for (size_t k = 0; k < files.size() && k < counts.size(); ++k) {
        files[k].additions = counts[k].additions;
        files[k].deletions = counts[k].deletions;
        // A file counts as binary exactly when its additions failed to parse.
        files[k].binary = !counts[k].additions;
    }
    return files;
}

Result<std::vector<CommitFileEntry>> commit_file_stats(const std::string& root, const std::string& commit) {
    // The commit as the history lists it: its own parents and tree, not
    // those of a commit a replace ref puts in its place.
    Result<std::string> parents =
        run_git_args(root, {"--no-replace-objects", "rev-list", "--parents", "-n", "1", commit});
    if (!parents) return parents.take_failure();
    const std::vector<std::string_view> words = split_words(parents.value());
    std::vector<std::string> name_status;
    std::vector<std::string> numstat;
    // rev-list prints the commit followed by its parents, so two words or more mean a parent
    // exists; a merge is compared only against its first parent.
    if (words.size() >= 2) {
        const std::string first_parent(words[1]);
        name_status = {"diff", "--no-ext-diff", "--no-textconv", "--name-status", "-z", "--find-renames", first_parent,
                       commit};
        numstat = {"diff", "--no-ext-diff", "--no-textconv", "--numstat", "-z", "--find-renames", first_parent, commit};
    } else {
        // A root commit has no parent to diff against: diff-tree --root lists its whole tree, and
        // -r descends into folders.
        name_status = {"diff-tree", "--root", "--no-commit-id", "--name-status", "-z", "-r", "--find-renames", commit};
        numstat = {"diff-tree", "--root", "--no-commit-id", "--numstat", "-z", "-r", "--find-renames", commit};
    }
    // Put at the front so that git reads it as a global option, before the subcommand.
    for (std::vector<std::string>* args : {&name_status, &numstat}) args->insert(args->begin(), "--no-replace-objects");
    // The names stay the bytes git wrote: a diff load or a rollback names the
    // file to git again.
    Result<std::string> names = run_git_raw(root, std::move(name_status));
    if (!names) return names.take_failure();
    Result<std::string> lines = run_git_raw(root, std::move(numstat));
    if (!lines) return lines.take_failure();
    return merge_commit_file_listings(names.value(), lines.value());
}

void load_commit_files_job(CommitFilesRequest request) {
    Result<CommitFileList> outcome = Failure{std::string()};
    Result<std::string> root = resolve_repo_root(request.repo_path);
    if (!root) {
        outcome = Failure{root.take_error()};
    } else {
        Result<std::vector<CommitFileEntry>> files = commit_file_stats(root.value(), request.commit_id);
        if (!files) {
            outcome = Failure{files.take_error()};
        } else {
            outcome = CommitFileList{request.commit_id, std::move(files).value(), request.generation};
        }
    }
    // One result is sent for each request, whether it succeeded or failed.
    request.sender.send(std::move(outcome));
}

}  // namespace tovik
