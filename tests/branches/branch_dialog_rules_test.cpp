// The branch windows' per-frame checks and confirm rules: when the delete,
// rename and set-upstream windows still hold against the snapshot, and when
// their confirm buttons are enabled.

#include <gtest/gtest.h>

#include "branches/branch_dialog_rules.hpp"

namespace tovik {
namespace {

// Shared fixture: "main" is the current branch and "origin/main" its upstream, which the delete
// rules refuse, and each remote's refspec maps its heads under refs/remotes/<remote>/, which lets
// a tracking name such as "origin/dev" split into remote "origin" and short name "dev".
RepoSnapshot snapshot() {
    RepoSnapshot s;
    s.path = "/repo";
    s.head = "main";
    s.upstream = "origin/main";
    s.local_branch_oids = {{"main", "m1"}, {"dev", "d1"}, {"feature", "f1"}};
    s.remote_branch_oids = {{"origin/main", "om"}, {"origin/dev", "od"}};
    s.remote_fetch_refspecs = {{"origin", {"+refs/heads/*:refs/remotes/origin/*"}},
                               {"upstream", {"+refs/heads/*:refs/remotes/upstream/*"}}};
    return s;
}

// Remote "a" with its refspec mapped into refs/remotes/A/, and remote "a/b":
// "a/b/c" is a/b's branch c. With `a_usual` both claim it.
RepoSnapshot slash_remotes(bool a_usual) {
    RepoSnapshot s = snapshot();
    // "A/b/c" can only be remote a's branch "b/c" when a maps into A/, and "a/b/d" gives a/b a
    // second branch so that "d" counts as taken there.
    s.remote_branch_oids = {{"a/b/c", "y"}, {"a/b/d", "d"}, {"A/b/c", "x"}};
    s.remote_fetch_refspecs = {{"a", {a_usual ? "+refs/heads/*:refs/remotes/a/*" : "+refs/heads/*:refs/remotes/A/*"}},
                               {"a/b", {"+refs/heads/*:refs/remotes/a/b/*"}}};
    return s;
}

// The dialog's repo_path matches the snapshot's path, so a case changes repository only by passing
// "/other" as the current repository.
BranchTargetDialog local(std::string branch, std::string commit) {
    BranchTargetDialog d;
    d.kind = BranchKind::Local;
    d.branch = std::move(branch);
    d.expected_commit_id = std::move(commit);
    d.repo_path = "/repo";
    return d;
}

// For a remote-tracking target the branch is the full tracking name, remote prefix included, e.g.
// "origin/dev".
BranchTargetDialog remote(std::string branch, std::string commit) {
    BranchTargetDialog d = local(std::move(branch), std::move(commit));
    d.kind = BranchKind::RemoteTracking;
    return d;
}

// Each false case changes one fact from the first, valid one: the tip, the name, the current
// branch, the repository or the snapshot.
TEST(DeleteDialogRules, TheTargetHoldsOnlyWhileNothingMoved) {
    const RepoSnapshot s = snapshot();
    EXPECT_TRUE(delete_target_still_valid(local("dev", "d1"), "/repo", &s));
    EXPECT_FALSE(delete_target_still_valid(local("dev", "other"), "/repo", &s));  // moved
    EXPECT_FALSE(delete_target_still_valid(local("gone", "d1"), "/repo", &s));    // deleted
    EXPECT_FALSE(delete_target_still_valid(local("main", "m1"), "/repo", &s));    // now the current branch
    EXPECT_FALSE(delete_target_still_valid(local("dev", "d1"), "/other", &s));    // another repository
    // Without a snapshot there is nothing to check the target against, so it never holds.
    EXPECT_FALSE(delete_target_still_valid(local("dev", "d1"), "/repo", nullptr));
    EXPECT_TRUE(delete_target_still_valid(remote("origin/dev", "od"), "/repo", &s));
    // "origin/main" is the snapshot's upstream, so deleting it is refused even though its tip is
    // unchanged.
    EXPECT_FALSE(delete_target_still_valid(remote("origin/main", "om"), "/repo", &s));  // the current upstream
    // A remote-tracking name is looked up among the remote tips only.
    EXPECT_FALSE(delete_target_still_valid(remote("dev", "d1"), "/repo", &s));
}

TEST(DeleteDialogRules, ConfirmNeedsTheTickAndWithTheRecoveryPointTheExactName) {
    struct Case {
        const char* what;
        bool confirmed;
        bool recovery;
        const char* typed;
        bool unchanged;
        bool busy;
        bool enabled;
    };
    // With the recovery option the typed name must equal the branch exactly: no trimming and case
    // counts. Without the option the input is ignored, and busy or a moved branch disables confirm
    // whatever else is right.
    const Case cases[] = {
        {"ticked, safe deletion", true, false, "", true, false, true},
        {"not ticked", false, false, "", true, false, false},
        {"recovery without the name", true, true, "", true, false, false},
        {"recovery with the name", true, true, "feature/x", true, false, true},
        {"leading blank", true, true, " feature/x", true, false, false},
        {"trailing blank", true, true, "feature/x ", true, false, false},
        {"other case", true, true, "Feature/x", true, false, false},
        {"typed text left over from the recovery option", true, false, "nonsense", true, false, true},
        {"busy", true, false, "", true, true, false},
        {"busy with everything else right", true, true, "feature/x", true, true, false},
        {"branch moved", true, false, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BranchTargetDialog d = local("feature/x", "1");
        d.confirmed = c.confirmed;
        d.save_recovery_point = c.recovery;
        d.input = c.typed;
        // Whether the branch is unchanged and whether a job runs come in as arguments, not from
        // the dialog.
        EXPECT_EQ(delete_confirm_enabled(d, c.unchanged, c.busy), c.enabled);
    }
    // A remote-tracking branch has no recovery point: the option never confirms.
    BranchTargetDialog r = remote("origin/dev", "od");
    r.confirmed = true;
    EXPECT_TRUE(delete_confirm_enabled(r, true, false));
    r.save_recovery_point = true;
    r.input = "origin/dev";
    // The same ticked remote dialog loses confirm as soon as the recovery option is set, even with
    // the exact name typed.
    EXPECT_FALSE(delete_confirm_enabled(r, true, false));
}

TEST(RenameDialogRules, FactsAndConfirm) {
    const RepoSnapshot s = snapshot();
    struct Case {
        const char* what;
        BranchTargetDialog dialog;
        const char* typed;
        bool confirmed;
        std::string candidate;
        std::string short_name;
        bool valid;
        bool taken;
        bool taken_shown;
        bool unchanged;
        bool enabled;
    };
    // The candidate is the typed text trimmed, and the short name drops the remote prefix. In "as
    // opened" the candidate is the branch's own name, so it is taken but not shown as taken; for
    // remote "origin/dev", "main" is taken because "origin/main" exists on that remote.
    const Case cases[] = {
        {"as opened", local("dev", "d1"), "dev", false, "dev", "dev", true, true, false, true, false},
        {"new name", local("dev", "d1"), "develop", false, "develop", "dev", true, false, false, true, true},
        {"blanks around", local("dev", "d1"), "  feature2\t", false, "feature2", "dev", true, false, false, true, true},
        {"another branch's name", local("dev", "d1"), "feature", false, "feature", "dev", true, true, true, true, false},
        {"invalid", local("dev", "d1"), "a..b", false, "a..b", "dev", false, false, false, true, false},
        {"empty", local("dev", "d1"), "   ", false, "", "dev", false, false, false, true, false},
        {"branch moved", local("dev", "old"), "develop", false, "develop", "dev", true, false, false, false, false},
        {"the current branch renames too", local("main", "m1"), "trunk", false, "trunk", "main", true, false, false,
         true, true},
        {"remote needs the tick", remote("origin/dev", "od"), "next", false, "next", "dev", true, false, false, true,
         false},
        {"remote ticked", remote("origin/dev", "od"), "next", true, "next", "dev", true, false, false, true, true},
        {"remote name taken on that remote", remote("origin/dev", "od"), "main", true, "main", "dev", true, true, true,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BranchTargetDialog d = c.dialog;
        d.input = c.typed;
        d.confirmed = c.confirmed;
        // Facts are computed once against the current repository and snapshot, then fed to the
        // confirm rule, which a running job disables in every case.
        const RenameFacts f = rename_facts(d, "/repo", &s);
        EXPECT_EQ(f.candidate_name, c.candidate);
        EXPECT_EQ(f.old_short_name, c.short_name);
        EXPECT_EQ(f.name_valid, c.valid);
        EXPECT_EQ(f.name_taken, c.taken);
        EXPECT_EQ(rename_name_taken_shown(f), c.taken_shown);
        EXPECT_EQ(f.unchanged, c.unchanged);
        EXPECT_EQ(rename_confirm_enabled(d, f, false), c.enabled);
        EXPECT_FALSE(rename_confirm_enabled(d, f, true));
    }
    // Another repository or none: unchanged is false; without a snapshot nothing is taken.
    BranchTargetDialog d = local("dev", "d1");
    d.input = "feature";
    // A different current repository makes the dialog count as changed even though the branch is
    // still there.
    EXPECT_FALSE(rename_facts(d, "/other", &s).unchanged);
    const RenameFacts none = rename_facts(d, "/repo", nullptr);
    EXPECT_FALSE(none.unchanged || none.name_taken);
}

TEST(RenameDialogRules, ScopesFollowTheTrimmedName) {
    const RepoSnapshot s = snapshot();
    BranchTargetDialog d = remote("origin/feature", "1");
    d.input = "  next ";
    const RenameFacts f = rename_facts(d, "/repo", &s);
    // The after scope joins the target's remote with the trimmed candidate: "origin/feature"
    // renamed to "  next " gives "origin/next".
    const auto [before, after] = rename_scopes(d, f);
    EXPECT_TRUE(same_history_scope(before, HistoryScope::remote("origin/feature")));
    EXPECT_TRUE(same_history_scope(after, HistoryScope::remote("origin/next")));

    // A name the split refuses: no short name, and the new scope has an empty remote.
    BranchTargetDialog bad = remote("nodash", "1");
    bad.input = "next";
    const RenameFacts bf = rename_facts(bad, "/repo", nullptr);
    EXPECT_EQ(bf.old_short_name, "");
    EXPECT_TRUE(same_history_scope(rename_scopes(bad, bf).second, HistoryScope::remote("/next")));

    BranchTargetDialog l = local("dev", "1");
    l.input = " develop";
    const auto [lb, la] = rename_scopes(l, rename_facts(l, "/repo", nullptr));
    EXPECT_TRUE(same_history_scope(lb, HistoryScope::local("dev")));
    EXPECT_TRUE(same_history_scope(la, HistoryScope::local("develop")));
}

TEST(SetUpstreamDialogRules, BothTipsMustStayAndTheTickIsNeeded) {
    const RepoSnapshot s = snapshot();
    // Fields in order: repository, local branch "dev" with its tip "d1", target "origin/dev" with
    // its tip "od", no previous upstream, and a flag left false.
    SetUpstreamDialog d{"/repo", "dev", "d1", "origin/dev", "od", std::nullopt, false};
    EXPECT_TRUE(set_upstream_target_current(d, "/repo", &s));
    EXPECT_FALSE(set_upstream_target_current(d, "/other", &s));
    EXPECT_FALSE(set_upstream_target_current(d, "/repo", nullptr));
    // Either tip moving is enough: "d0" and "o0" differ from the snapshot's "d1" and "od".
    SetUpstreamDialog moved_local = d;
    moved_local.local_commit = "d0";
    EXPECT_FALSE(set_upstream_target_current(moved_local, "/repo", &s));
    SetUpstreamDialog moved_remote = d;
    moved_remote.remote_commit = "o0";
    EXPECT_FALSE(set_upstream_target_current(moved_remote, "/repo", &s));

    // Only false, true, true enables confirm; flipping any one of the three arguments disables it.
    EXPECT_TRUE(set_upstream_confirm_enabled(false, true, true));
    EXPECT_FALSE(set_upstream_confirm_enabled(false, true, false));
    EXPECT_FALSE(set_upstream_confirm_enabled(true, true, true));
    EXPECT_FALSE(set_upstream_confirm_enabled(false, false, true));

    // The previous upstream follows a fixed label, with a word for none when there was no
    // upstream.
    EXPECT_EQ(previous_upstream_line(std::nullopt), "原目标：无");
    EXPECT_EQ(previous_upstream_line(std::string("origin/main")), "原目标：origin/main");
}

TEST(CheckoutDialogRules, TheTypedNameIsCheckedTrimmed) {
    const RepoSnapshot s = snapshot();
    struct Case {
        const char* what;
        CheckoutRemoteDialog dialog;
        bool exists;
        bool unchanged;
        bool switch_offered;
        bool create;
    };
    // The typed name is trimmed before the lookup. Switching to an existing branch is offered only
    // while the source is unchanged, and creating needs a non-blank new name and an unchanged
    // source.
    const Case cases[] = {
        {"new name", {"origin/dev", "od", " topic "}, false, true, false, true},
        {"existing name", {"origin/dev", "od", " dev"}, true, true, true, false},
        {"blank", {"origin/dev", "od", "  "}, false, true, false, false},
        {"moved", {"origin/dev", "old", "topic"}, false, false, false, false},
        {"moved, existing name", {"origin/dev", "old", "dev"}, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckoutFacts f = checkout_facts(c.dialog, &s);
        EXPECT_EQ(f.exists, c.exists);
        EXPECT_EQ(f.unchanged, c.unchanged);
        EXPECT_EQ(checkout_switch_offered(f), c.switch_offered);
        EXPECT_EQ(checkout_create_enabled(f, false), c.create);
        EXPECT_FALSE(checkout_create_enabled(f, true));
    }
    EXPECT_EQ(checkout_facts({"origin/dev", "od", " topic "}, &s).local_name, "topic");
    // Without a snapshot no name exists and nothing counts as unchanged.
    const CheckoutFacts none = checkout_facts({"origin/dev", "od", "dev"}, nullptr);
    EXPECT_FALSE(none.exists || none.unchanged);
    // The proposal drops the prefix of the remote whose refspec owns the ref:
    // "origin/feature/login" keeps "feature/login"; "nodash" belongs to no remote and proposes
    // nothing.
    EXPECT_EQ(proposed_local_name("origin/feature/login", s.remote_fetch_refspecs), "feature/login");
    EXPECT_EQ(proposed_local_name("nodash", s.remote_fetch_refspecs), "");
}

// What the windows propose and check for a remote-tracking branch comes
// from the remote its ref belongs to, not from the text before the first "/".
TEST(BranchDialogRules, ARemoteWhoseNameHoldsASlash) {
    // With a mapped into A/, "a/b/c" falls only under a/b's refs and leaves "c", while "A/b/c"
    // falls under a's and leaves "b/c".
    const RepoSnapshot s = slash_remotes(false);
    EXPECT_EQ(proposed_local_name("a/b/c", s.remote_fetch_refspecs), "c");
    EXPECT_EQ(proposed_local_name("A/b/c", s.remote_fetch_refspecs), "b/c");
    // Both remotes claim it: nothing is proposed, the job refuses.
    EXPECT_EQ(proposed_local_name("a/b/c", slash_remotes(true).remote_fetch_refspecs), "");

    // Dialog fields: repository, source "a/b/c", its tip "y", typed "d". The remote is a/b, so the
    // target is "a/b/d", which exists.
    const CreateRemoteFacts created = create_remote_facts({"/repo", "a/b/c", "y", "d"}, "/repo", &s);
    EXPECT_EQ(created.remote, "a/b");
    EXPECT_TRUE(created.target_exists);  // a/b/d
    // Source "A/b/c" belongs to a, whose "d" would be "A/d", which the snapshot lacks.
    EXPECT_FALSE(create_remote_facts({"/repo", "A/b/c", "x", "d"}, "/repo", &s).target_exists);

    BranchTargetDialog d = remote("a/b/c", "y");
    d.input = "d";
    const RenameFacts taken = rename_facts(d, "/repo", &s);
    EXPECT_EQ(taken.remote, "a/b");
    EXPECT_EQ(taken.old_short_name, "c");
    EXPECT_TRUE(taken.name_taken);
    d.input = "next";
    const RenameFacts free = rename_facts(d, "/repo", &s);
    EXPECT_FALSE(free.name_taken);
    EXPECT_TRUE(same_history_scope(rename_scopes(d, free).second, HistoryScope::remote("a/b/next")));
    // The new scope uses the refspec's destination prefix "A/", not the remote's name "a", giving
    // "A/next".
    BranchTargetDialog on_a = remote("A/b/c", "x");
    on_a.input = "next";
    EXPECT_TRUE(same_history_scope(rename_scopes(on_a, rename_facts(on_a, "/repo", &s)).second,
                                   HistoryScope::remote("A/next")));
}

TEST(CreateRemoteDialogRules, TheNameIsCheckedTrimmedAgainstTheSourcesRemote) {
    RepoSnapshot s = snapshot();
    // This adds a branch named "next" on another remote, which must not make "next" taken for a
    // source on origin.
    s.remote_branch_oids["upstream/next"] = "un";
    struct Case {
        const char* typed;
        bool valid;
        bool exists;
    };
    // Empty or blank, a leading dash, "..", and a trailing dot are invalid; a name with a space
    // passes this check.
    const std::vector<Case> cases = {
        {"", false, false},   {" \t ", false, false},     {"next", true, false}, {"  next ", true, false},
        {"dev", true, true},  {" dev ", true, true},      {"-x", false, false},  {"a..b", false, false},
        {"x.", false, false}, {"has space", true, false},  // git refuses it in the job
    };
    for (const Case& c : cases) {
        const CreateRemoteBranchDialog d{"/repo", "origin/main", "om", c.typed};
        const CreateRemoteFacts f = create_remote_facts(d, "/repo", &s);
        EXPECT_EQ(f.remote, "origin");
        EXPECT_EQ(f.name_valid, c.valid) << c.typed;
        EXPECT_EQ(f.target_exists, c.exists) << c.typed;  // "upstream/next" is another remote's
        EXPECT_TRUE(f.source_current);
        // Confirm needs a valid name that does not exist yet on the source's remote, and never
        // while busy.
        EXPECT_EQ(create_remote_confirm_enabled(f, false), c.valid && !c.exists) << c.typed;
        EXPECT_FALSE(create_remote_confirm_enabled(f, true)) << c.typed;
    }
    // The source moved or vanished, or the repository changed.
    const auto current = [&](const CreateRemoteBranchDialog& d, std::string_view repo, const RepoSnapshot* snap) {
        return create_remote_facts(d, repo, snap).source_current;
    };
    EXPECT_FALSE(current({"/repo", "origin/main", "moved", "next"}, "/repo", &s));
    EXPECT_FALSE(current({"/repo", "origin/gone", "om", "next"}, "/repo", &s));
    EXPECT_FALSE(current({"/repo", "origin/main", "om", "next"}, "/other", &s));
    EXPECT_FALSE(current({"/repo", "origin/main", "om", "next"}, "/repo", nullptr));
    EXPECT_FALSE(create_remote_confirm_enabled(
        create_remote_facts({"/repo", "origin/main", "moved", "next"}, "/repo", &s), false));
    // A source name that does not split has no remote.
    EXPECT_EQ(create_remote_facts({"/repo", "nodash", "x", "next"}, "/repo", &s).remote, "");
}

// The width is the screen width less 60, capped by each window's maximum: 1440 - 60 = 1380 is over
// both caps, so 480 and 520 are the caps themselves.
TEST(BranchDialogRules, WidthIsTheScreenLessSixtyCapped) {
    EXPECT_FLOAT_EQ(branch_dialog_width(1440.0f, kDeleteBranchDialogMaxWidth), 480.0f);
    EXPECT_FLOAT_EQ(branch_dialog_width(1440.0f, kRenameBranchDialogMaxWidth), 520.0f);
    // 500 - 60 = 440, which the cap leaves as it is, so here the subtraction decides.
    EXPECT_FLOAT_EQ(branch_dialog_width(500.0f, kSetUpstreamDialogMaxWidth), 440.0f);
}

}  // namespace
}  // namespace tovik
