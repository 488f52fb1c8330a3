#pragma once
// Repositories whose own configuration names a program that an ordinary
// `git status` runs: the table that the background count and the
// folder-deletion check are tried against. Every program is one shell script
// that adds a line to a marker file and passes its input through, so a
// filter changes no content and a status that leaves it out finds what one
// that runs it finds.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "git/git_runner.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::test {

struct StatusProgramRow {
    const char* name;
    // Arranges the repository after its first commit; the files named a.txt
    // anywhere in it are made stat-dirty afterwards.
    std::function<void(const fs::path& repo, const fs::path& program)> arrange;
    // A populated submodule, which the deletion check refuses as a nested
    // repository.
    bool nested_repository = false;
    // The repository lacks an object the status reads, which git would
    // fetch: a status that may not fetch it fails.
    bool missing_object = false;
};

// A program that writes a line to `marker` each time it runs and copies its
// input to its output.
inline void write_marker_program(const fs::path& program, const fs::path& marker) {
    write_file(program, fmt::format("#!/bin/sh\necho \"$0 $*\" >> '{}'\nexec cat\n", marker.string()));
    fs::permissions(program, fs::perms::owner_all);
}

// Moves the modification time of every a.txt in `repo` (its .git aside) to
// `hours_ago`, so git has to look at the content again.
inline void make_stat_dirty(const fs::path& repo, int hours_ago) {
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(hours_ago);
    for (auto it = fs::recursive_directory_iterator(repo); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".git") {
            it.disable_recursion_pending();
        } else if (it->path().filename() == "a.txt") {
            fs::last_write_time(it->path(), when);
        }
    }
}

// `git status` with nothing left out; whether it succeeds does not matter.
inline void plain_status(const fs::path& repo) {
    (void)run_git_process(repo.string(), {"status", "--porcelain"}, {}, 120);
}

struct StatusProgramRepository {
    fs::path repo;
    fs::path marker;
};

// Makes the repository of `row` in `dir`: a.txt under the attribute
// `filter=mark`, one commit, the row's arrangement with the marker program
// in `dir`, and a.txt stat-dirty. A plain status is seen to run the program
// first, so a status that runs none proves something; the marker is removed
// afterwards. Fails the test (call it in ASSERT_NO_FATAL_FAILURE) where
// plain git runs nothing.
inline void make_status_program_repository(const StatusProgramRow& row, const fs::path& dir,
                                           StatusProgramRepository& out) {
    out.repo = dir / "repo";
    out.marker = dir / "marker";
    const fs::path program = dir / "mark.sh";
    write_marker_program(program, out.marker);
    init_repo(out.repo);
    write_file(out.repo / "a.txt", "a\n");
    write_file(out.repo / ".gitattributes", "*.txt filter=mark\n");
    commit_all(out.repo, "first");
    row.arrange(out.repo, program);
    fs::remove(out.marker);
    make_stat_dirty(out.repo, 2);
    plain_status(out.repo);
    ASSERT_TRUE(fs::exists(out.marker)) << "plain git ran nothing: the set-up is wrong";
    fs::remove(out.marker);
    make_stat_dirty(out.repo, 3);
}

// Makes `repo` lack the tree of its last commit, as a partial clone lacks
// what its filter left out, with origin as the remote git fetches a missing
// object from: named by the extension of a partial clone, or, in a
// repository of the first format, by the remote's own setting alone.
inline void make_partial(const fs::path& repo, bool by_extension) {
    if (by_extension) {
        git(repo, {"config", "core.repositoryFormatVersion", "1"});
        git(repo, {"config", "extensions.partialClone", "origin"});
    } else {
        git(repo, {"config", "remote.origin.promisor", "true"});
    }
    const std::string tree(trim(git(repo, {"rev-parse", "HEAD^{tree}"})));
    fs::remove(repo / ".git" / "objects" / tree.substr(0, 2) / tree.substr(2));
}

// `program` run by the shell with no input and its output dropped: the
// marker program copies its input, which a transport would never end.
inline std::string detached(const fs::path& program) { return program.string() + " </dev/null >/dev/null"; }

inline std::vector<StatusProgramRow> status_program_rows() {
    const auto config = [](const fs::path& repo, std::vector<std::string> args) {
        args.insert(args.begin(), "config");
        git(repo, args);
    };
    return {
        {"a file-system monitor",
         [=](const fs::path& repo, const fs::path& program) {
             config(repo, {"core.fsmonitor", program.string()});
         }},
        {"a clean filter",
         [=](const fs::path& repo, const fs::path& program) {
             config(repo, {"filter.mark.clean", program.string()});
         }},
        {"a process filter",
         [=](const fs::path& repo, const fs::path& program) {
             config(repo, {"filter.mark.process", program.string()});
         }},
        {"a required clean filter",
         [=](const fs::path& repo, const fs::path& program) {
             config(repo, {"filter.mark.clean", program.string()});
             config(repo, {"filter.mark.required", "true"});
         }},
        {"a clean filter in an included file",
         [=](const fs::path& repo, const fs::path& program) {
             const fs::path included = repo.parent_path() / "included.cfg";
             write_file(included, fmt::format("[filter \"mark\"]\n\tclean = {}\n", program.string()));
             config(repo, {"include.path", included.string()});
         }},
        {"a clean filter in config.worktree",
         [=](const fs::path& repo, const fs::path& program) {
             config(repo, {"extensions.worktreeConfig", "true"});
             config(repo, {"--worktree", "filter.mark.clean", program.string()});
         }},
        {"a clean filter of a driver whose name holds '='",
         [=](const fs::path& repo, const fs::path& program) {
             write_file(repo / ".gitattributes", "*.txt filter=a=b\n");
             commit_all(repo, "attributes");
             config(repo, {"filter.a=b.clean", program.string()});
         }},
        {"a clean filter of a submodule",
         [=](const fs::path& repo, const fs::path& program) {
             const fs::path inner = repo.parent_path() / "inner";
             init_repo(inner);
             write_file(inner / "a.txt", "a\n");
             write_file(inner / ".gitattributes", "*.txt filter=mark\n");
             commit_all(inner, "inner");
             git(repo, {"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", inner.string(), "sm"});
             commit_all(repo, "submodule");
             config(repo / "sm", {"filter.mark.clean", program.string()});
         },
         true},
        {"an ext:: address of the promisor remote",
         [=](const fs::path& repo, const fs::path& program) {
             // ext:: splits its command at spaces; "% " is a space kept.
             std::string command;
             for (char c : detached(program)) command += c == ' ' ? "% " : c == '%' ? "%%" : std::string(1, c);
             config(repo, {"remote.origin.url", "ext::sh -c " + command});
             config(repo, {"protocol.ext.allow", "always"});
             make_partial(repo, true);
         },
         false, true},
        {"the upload-pack of the promisor remote",
         [=](const fs::path& repo, const fs::path& program) {
             config(repo, {"remote.origin.url", repo.string()});
             config(repo, {"remote.origin.uploadpack", detached(program)});
             make_partial(repo, false);
         },
         false, true},
        {"a remote helper that an alias stands for, by the promisor remote's address (ssh::)",
         [=](const fs::path& repo, const fs::path& program) {
             config(repo, {"remote.origin.url", "ssh::example.invalid/r.git"});
             config(repo, {"alias.remote-ssh", "!" + detached(program)});
             make_partial(repo, true);
         },
         false, true},
    };
}

// Where the clean filter of a.txt is configured: by the user (the global
// file), by the repository, or by both under one driver name. The filter
// turns "secret" into "XXX", so the file, written "secret" and committed
// through it, is unchanged only for a status that runs the filter.
struct FilterScopeRow {
    const char* name;
    bool user = false;
    bool repository = false;
    // What a status that leaves out the repository's filters finds.
    bool user_filter_runs = false;
    bool file_changed = false;
};

inline std::vector<FilterScopeRow> filter_scope_rows() {
    return {
        {"the user's filter", true, false, true, false},
        {"the user's filter, and the repository's under the same name", true, true, true, false},
        {"the repository's filter alone", false, true, false, true},
    };
}

struct FilterScopeRepository {
    fs::path repo;
    fs::path user_marker;
    fs::path repository_marker;
    std::optional<ScopedEnv> global;
};

// Makes the repository of `row` in `dir`, with the user's configuration in
// a file of `dir` named by GIT_CONFIG_GLOBAL while the result lives, and
// a.txt stat-dirty. Plain git is seen to run the filter in effect and find
// nothing changed first; both markers are removed afterwards. Fails the test
// (call it in ASSERT_NO_FATAL_FAILURE) where it does not.
inline void make_filter_scope_repository(const FilterScopeRow& row, const fs::path& dir, FilterScopeRepository& out) {
    out.repo = dir / "repo";
    out.user_marker = dir / "user-marker";
    out.repository_marker = dir / "repository-marker";
    const fs::path global_config = dir / "global.cfg";
    write_file(global_config, "");
    out.global.emplace("GIT_CONFIG_GLOBAL", global_config.string());
    for (const auto& [program, marker] :
         {std::pair(dir / "user.sh", out.user_marker), std::pair(dir / "repository.sh", out.repository_marker)}) {
        write_file(program, fmt::format("#!/bin/sh\necho \"$0\" >> '{}'\nexec sed s/secret/XXX/\n", marker.string()));
        fs::permissions(program, fs::perms::owner_all);
    }
    init_repo(out.repo);
    if (row.user)
        write_file(global_config, fmt::format("[filter \"mark\"]\n\tclean = {}\n", (dir / "user.sh").string()));
    if (row.repository) git(out.repo, {"config", "filter.mark.clean", (dir / "repository.sh").string()});
    write_file(out.repo / "a.txt", "secret\n");
    write_file(out.repo / ".gitattributes", "*.txt filter=mark\n");
    commit_all(out.repo, "first");
    make_stat_dirty(out.repo, 2);
    fs::remove(out.user_marker);
    fs::remove(out.repository_marker);
    EXPECT_EQ(git(out.repo, {"status", "--porcelain"}), "");
    ASSERT_TRUE(fs::exists(row.repository ? out.repository_marker : out.user_marker));
    fs::remove(out.user_marker);
    fs::remove(out.repository_marker);
    make_stat_dirty(out.repo, 3);
}

}  // namespace tovik::test
