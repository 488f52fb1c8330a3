// What stops a push before it starts, and how a refused push is explained.
#include "sync/push_hints.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

RepoSnapshot counted(uint32_t ahead, uint32_t behind, size_t changed) {
    RepoSnapshot s;
    s.head = "main";
    s.upstream = "origin/main";
    s.has_ahead_behind = true;
    s.ahead = ahead;
    s.behind = behind;
    s.entries.resize(changed);
    return s;
}

TEST(PushPreflight, NothingToPushOrTheRemoteAheadStopsThePush) {
    struct Case {
        uint32_t ahead;
        uint32_t behind;
        size_t changed;
        std::optional<std::string> hint;
    };
    const Case cases[] = {
        {0, 0, 0, "当前分支没有待推送的本地提交。当前分支已与远程同步，无需推送。"},
        {0, 3, 0, "当前分支没有待推送的本地提交。远程有 3 个新提交尚未拉取，请先点击“拉取”。"},
        {0, 0, 2, "当前分支没有待推送的本地提交。工作区还有 2 个未提交文件；请先暂存并提交修改，再推送。"},
        {0, 1, 4,
         "当前分支没有待推送的本地提交。远程有 1 个新提交尚未拉取，请先点击“拉取”。工作区还有 4 "
         "个未提交文件；请先暂存并提交修改，再推送。"},
        {2, 1, 0, "当前有 2 个本地提交待推送，但远程也有 1 个新提交。请先拉取并处理可能的冲突，再推送。"},
        {2, 0, 5, std::nullopt},
        {4294967295u, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(push_preflight_message(counted(c.ahead, c.behind, c.changed)), c.hint)
            << c.ahead << " " << c.behind << " " << c.changed;
    }
}

TEST(PushPreflight, WithoutCountsAgainstAnUpstreamThePushIsNotHeldBack) {
    RepoSnapshot no_record = counted(0, 0, 0);
    no_record.has_ahead_behind = false;
    RepoSnapshot no_upstream = counted(0, 0, 0);
    no_upstream.upstream.reset();
    RepoSnapshot detached = counted(0, 0, 0);
    detached.head = "(detached)";
    RepoSnapshot unnamed = counted(0, 0, 0);
    unnamed.head.clear();
    for (const RepoSnapshot* s : {&no_record, &no_upstream, &detached, &unnamed}) {
        EXPECT_EQ(push_preflight_message(*s), std::nullopt) << s->head;
    }
}

TEST(PushFailure, OnlyARefusalBecauseTheRemoteMovedOnGetsTheHint) {
    const std::string behind =
        "Git 命令失败：To [远程地址已隐藏]\n ! [rejected]        main -> main (fetch first)\nerror: failed to push some "
        "refs";
    const std::string hooked = "Git 命令失败：To x\n ! [remote rejected] main -> main (pre-receive hook declined)";
    const std::string network = "Git 命令失败：fatal: unable to access 'x': Could not resolve host: h";

    EXPECT_TRUE(is_push_rejected_as_behind(behind));
    const std::string explained = diagnose_push_failure(behind);
    EXPECT_TRUE(explained.starts_with("推送被拒绝：")) << explained;
    EXPECT_TRUE(explained.ends_with("\n\n" + behind)) << explained;

    for (const std::string& text : {hooked, network}) {
        EXPECT_FALSE(is_push_rejected_as_behind(text)) << text;
        EXPECT_EQ(diagnose_push_failure(text), text);
    }
}

}  // namespace
}  // namespace tovik
