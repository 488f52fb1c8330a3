/*
 * Checks when refuse_while_fetching turns a user action away. With no fetch, or with only a
 * background fetch of another path, it returns false and sets no result message. A background
 * fetch job whose path is the open repository, or a fetch job held by the monitor, makes it return
 * true: the status text is replaced and the given refusal becomes the result message.
 */
#include "app/modal_guard.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"

namespace tovik {
namespace {

constexpr const char* kRefusal = "正在获取远程状态，请完成后再创建远程分支。";

TEST(RefuseWhileFetching, RefusesOnlyWhileAFetchOfTheOpenRepositoryRuns) {
    App app;
    app.repo.repo_path = "/repo";
    // A status text other than the one set on refusal, so the later check shows that the refusal
    // overwrites it.
    app.status.status_text = "仓库状态已更新";
    EXPECT_FALSE(refuse_while_fetching(app, kRefusal));
    EXPECT_FALSE(app.status.result_message.has_value());

    // A background fetch of another recent repository does not count.
    app.sync.fetch_jobs.push_back(BackgroundFetchJob{make_channel<FetchRemoteResult>().second, "/other", 0});
    EXPECT_FALSE(refuse_while_fetching(app, kRefusal));

    // Same path as repo.repo_path, so this job now counts against the open repository.
    app.sync.fetch_jobs.push_back(BackgroundFetchJob{make_channel<FetchRemoteResult>().second, "/repo", 0});
    EXPECT_TRUE(refuse_while_fetching(app, kRefusal));
    EXPECT_EQ(app.status.status_text, "就绪");
    EXPECT_EQ(app.status.result_message, kRefusal);

    // The monitor's own fetch of the open repository.
    App watched;
    watched.repo.repo_path = "/repo";
    // A fresh App with no background jobs, so only the monitor's job can cause the refusal.
    watched.sync.monitor.fetch_job.emplace(MonitorJob<FetchOutcome>{make_channel<FetchOutcome>().second, 0, 0});
    EXPECT_TRUE(refuse_while_fetching(watched, kRefusal));
    EXPECT_EQ(watched.status.result_message, kRefusal);
}

}  // namespace
}  // namespace tovik
