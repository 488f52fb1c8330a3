// Settings in the user's own configuration that change what `git log` and
// `git show` print: the history, the rollback's subject and the pre-push list
// still read each commit as it is. The signed commits are made and checked by
// a stand-in for gpg (a shell script), so the test needs no key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/snapshot.hpp"
#include "history/rollback_plan.hpp"
#include "support/test_support.hpp"
#include "sync/push_plan.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::git;
using test::write_file;
namespace fs = test::fs;

// Signs whatever it is given with a made-up signature, and calls every
// signature good, in gpg's words.
constexpr const char* kStandInGpg = R"(#!/bin/sh
for arg in "$@"; do
  if [ "$arg" = "--verify" ]; then
    cat >/dev/null
    echo "[GNUPG:] NEWSIG"
    echo "[GNUPG:] GOODSIG 0123456789ABCDEF Stand In <stand-in@example.com>"
    echo 'gpg: Good signature from "Stand In <stand-in@example.com>"' >&2
    exit 0
  fi
done
cat >/dev/null
printf '\n[GNUPG:] SIG_CREATED D 1 8 00 1700000000 0123456789ABCDEF\n' >&2
printf '%s\n' '-----BEGIN PGP SIGNATURE-----' '' 'c3RhbmQtaW4=' '-----END PGP SIGNATURE-----'
)";

const std::string kAuthor = "José Ñandú";
const std::vector<std::string> kSubjects = {"Ñandú añade café", "segundo día", "tercero más"};

std::vector<CommitEntry> listed(const RepoSnapshot& snapshot) {
    std::vector<CommitEntry> out;
    for (CommitRef c : snapshot.commits) out.push_back(c.entry());
    return out;
}

TEST(UserLogSettings, TheHistoryTheRollbackAndThePrePushListReadEachCommitAsItIs) {
    test::TempDir dir("tovik-log-settings");
    const fs::path repo = dir / "repo";
    const fs::path gpg = dir / "stand-in-gpg";
    write_file(gpg, kStandInGpg);
    fs::permissions(gpg, fs::perms::owner_all);

    // Three signed commits by an author whose name, like the subjects, is
    // not ASCII.
    test::init_repo(repo);
    std::vector<std::string> ids;
    for (const std::string& subject : kSubjects) {
        write_file(repo / "a.txt", subject + "\n");
        git(repo, {"add", "a.txt"});
        git(repo,
            {"-c", "user.name=" + kAuthor, "-c", "gpg.program=" + gpg.string(), "commit", "-q", "-S", "-m", subject});
        ids.insert(ids.begin(), std::string(trim(git(repo, {"rev-parse", "HEAD"}))));
    }
    ASSERT_NE(git(repo, {"cat-file", "commit", "HEAD"}).find("gpgsig -----BEGIN PGP SIGNATURE-----"),
              std::string::npos);
    Result<RepoSnapshot> plain = read_repo_snapshot_in_full(repo.string());
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_EQ(plain->commits.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(plain->commits[i].hash(), ids[i]);
        EXPECT_EQ(plain->commits[i].subject(), kSubjects[2 - i]);
        EXPECT_TRUE(starts_with(plain->commits[i].author(), kAuthor + " <")) << plain->commits[i].author();
    }

    struct Row {
        const char* name;
        std::string settings;
        // A run of plain git whose output the settings change.
        std::vector<std::string> proof;
    };
    const Row rows[] = {
        {"a signature check ahead of every signed commit",
         "[log]\n\tshowSignature = true\n[gpg]\n\tprogram = " + gpg.string() + "\n",
         {"log", "-1", "--format=%H"}},
        {"names and subjects in Latin-1", "[i18n]\n\tlogOutputEncoding = latin1\n", {"log", "-1", "--format=%an %s"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string without = git(repo, row.proof);
        // The row's own global configuration, on top of the test home's.
        const fs::path config = dir / "global.gitconfig";
        write_file(config, "[include]\n\tpath = " + (test::test_home() / ".gitconfig").string() + "\n" + row.settings);
        const test::ScopedEnv global("GIT_CONFIG_GLOBAL", config.string());
        ASSERT_NE(git(repo, row.proof), without) << "the setting changes what git prints";

        Result<RepoSnapshot> snap = read_repo_snapshot_in_full(repo.string());
        ASSERT_TRUE(snap) << snap.error();
        EXPECT_EQ(listed(*snap), listed(*plain));
        EXPECT_EQ(snap->history_failure, std::nullopt);
        const std::optional<CommitList> page = read_first_page(repo.string());
        ASSERT_TRUE(page);
        EXPECT_EQ(*page, plain->commits);

        Result<RollbackPlan> plan = prepare_rollback_plan(repo.string(), ids[2]);
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_EQ(plan->target_subject, kSubjects[0]);

        Result<std::vector<PrepushCommit>> prepush = list_prepush_commits(repo.string(), ids[2], ids[0]);
        ASSERT_TRUE(prepush) << prepush.error();
        ASSERT_EQ(prepush->size(), 2u);
        EXPECT_EQ((*prepush)[0].id, ids[1]);
        EXPECT_EQ((*prepush)[0].subject, kSubjects[1]);
        EXPECT_EQ((*prepush)[1].id, ids[0]);
        EXPECT_EQ((*prepush)[1].parents, std::vector<std::string>{ids[1]});
        EXPECT_EQ((*prepush)[1].subject, kSubjects[2]);
    }
}

}  // namespace
}  // namespace tovik
