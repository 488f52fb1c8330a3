#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "git/redaction.hpp"
#include "sync/monitor_workers.hpp"
#include "sync/remote_monitor.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

constexpr std::chrono::seconds kHeadCheckPeriod{1};
constexpr std::chrono::seconds kReloadPeriod{5};

// How long the watched folders stay quiet before a change brings the
// re-read forward: a checkout or a script writes many files in a burst, and
// one re-read after it serves better than one in its middle.
constexpr std::chrono::milliseconds kSettle{200};
// The spacing of re-reads brought forward that keep finding nothing new
// doubles from this up to the regular period.
constexpr std::chrono::milliseconds kFirstEarlyGap{1000};

// Starts `body` with a new channel and puts its receiver, stamped with the
// monitor's generations, into `slot`. A worker that cannot start took its
// sender with it, so the next poll reports it as interrupted.
template <typename Answer, typename Body>
void start_monitor_job(RemoteMonitor& monitor, std::optional<MonitorJob<Answer>>& slot, Body body) {
    auto [sender, receiver] = make_channel<Answer>();
    slot = MonitorJob<Answer>{std::move(receiver), monitor.context_generation, monitor.op_counter};
    (void)worker_launcher().launch(
        [sender = std::move(sender), body = std::move(body)](std::stop_token stop) mutable {
            body(std::move(sender), std::move(stop));
        });
}

void start_workers(RemoteMonitor& m, Instant now, std::optional<IdentityProfile>& identity) {
    const std::string& path = m.context->path;
    // A due HEAD check with nothing changed that it resolves stays due: the
    // first change the watch reports starts it.
    if (!m.head_check_job && now >= m.next_head_check_at && m.head_changed) {
        start_monitor_job(m, m.head_check_job, [path](Sender<HeadCheckAnswer> sender, std::stop_token stop) {
            // Only reads: closing the window may cut it off.
            StopScope scope(std::move(stop));
            check_local_head_job(std::move(sender), path);
        });
        m.head_changed = false;
        m.next_head_check_at = now + kHeadCheckPeriod;
    }
    if (!m.reload_job) {
        const bool due = now >= m.op_changed_at;
        const bool early =
            m.seen_since_read && now >= m.last_change_at + kSettle && now >= m.read_started_at + m.early_gap;
        if (m.changed_since_read && (due || early)) {
            start_monitor_job(m, m.reload_job, [path](Sender<OperationResult> sender, std::stop_token stop) {
                StopScope scope(std::move(stop));
                reload_snapshot_job(std::move(sender), path);
            });
            m.changed_since_read = false;
            m.seen_since_read = false;
            m.reading_early = !due;
            m.read_started_at = now;
            m.op_changed_at = now + kReloadPeriod;
        } else if (due) {
            // Nothing it reads changed: the snapshot shown is what a re-read
            // would return now.
            m.op_changed_at = now + kReloadPeriod;
        }
    }
    if (!m.fetch_job && (m.auto_fetch || m.fetch_requested) && now >= m.next_fetch_at) {
        // A fetch writes refs: it is never cut off halfway, only by its time limit.
        start_monitor_job(m, m.fetch_job,
                          [path, id = std::move(identity)](Sender<FetchOutcome> sender, std::stop_token) mutable {
                              auto_fetch_current_job(std::move(sender), path, std::move(id));
                          });
        m.fetch_requested = false;
        m.next_fetch_at = now + m.fetch_interval_secs;
    }
}

// Takes in what the watch saw; without a watch everything is in doubt.
void take_changes(RemoteMonitor& m, Instant now) {
    if (!m.watch) {
        m.changed_since_read = true;
        m.head_changed = true;
        return;
    }
    std::optional<std::string_view> head_ref;
    if (m.watched_head_ref) head_ref = *m.watched_head_ref;
    const RepositoryNews news = m.watch->take(head_ref, now);
    if (news.changed) m.changed_since_read = true;
    if (news.head_changed) m.head_changed = true;
    if (news.seen) {
        m.seen_since_read = true;
        m.last_change_at = now;
    }
}

// Whether a re-read shows the same as the snapshot it replaces.
bool shows_the_same(const RepoSnapshot& a, const RepoSnapshot& b) {
    return a.head_oid == b.head_oid && a.head == b.head && a.upstream == b.upstream && a.origin_url == b.origin_url &&
           *a.sync_marks == *b.sync_marks && a.entries == b.entries && a.remote_branch_oids == b.remote_branch_oids &&
           a.remote_fetch_refspecs == b.remote_fetch_refspecs && a.local_branch_oids == b.local_branch_oids &&
           a.user_name == b.user_name && a.user_email == b.user_email && a.ahead == b.ahead && a.behind == b.behind &&
           a.has_ahead_behind == b.has_ahead_behind && a.status_warning == b.status_warning && a.history_origin &&
           a.history_origin == b.history_origin;
}

// The spacing of the re-reads brought forward, after one that was applied.
void space_early_reads(RemoteMonitor& m, const RepoSnapshot& read, const RepoSnapshot* shown) {
    if (shown && shows_the_same(read, *shown)) {
        if (m.reading_early) {
            m.early_gap = std::min<std::chrono::milliseconds>(std::max(m.early_gap * 2, kFirstEarlyGap), kReloadPeriod);
        }
    } else {
        m.early_gap = std::chrono::milliseconds(0);
    }
}

bool has_entries(const std::optional<IdentityProfile>& identity) {
    return identity && !effective_auth_entries(*identity).empty();
}

}  // namespace

std::optional<RepoSnapshot> tick_remote_monitor(RemoteMonitor& m, Instant now, const RepoSnapshot* snapshot,
                                                bool busy, std::optional<IdentityProfile> identity) {
    // 1. A parked fetch only has to be emptied out.
    (void)poll_monitor_job(m.stale_fetch_job);

    // 2. Another repository, branch or upstream starts everything afresh.
    std::optional<MonitorContext> context;
    if (snapshot) context = MonitorContext{snapshot->path, snapshot->head, snapshot->upstream};
    if (context != m.context) {
        reset_remote_monitor(m, now);
        m.context = std::move(context);
        m.op_changed_at = now + kReloadPeriod;
        m.next_head_check_at = now + kHeadCheckPeriod;
        m.next_fetch_at = now;
        if (m.watch_changes && m.context) {
            m.watch = std::make_unique<RepositoryWatch>(m.context->path, m.watch_options);
            if (m.context->branch != "(detached)") m.watched_head_ref = "refs/heads/" + m.context->branch;
        }
    }
    take_changes(m, now);

    std::optional<RepoSnapshot> result;

    // 3. The fetch: its outcome shows even while an operation runs; its
    // snapshot only when nothing has been installed or started since.
    if (auto done = poll_monitor_job(m.fetch_job); done && done->context_generation == m.context_generation) {
        m.next_fetch_at = now + m.fetch_interval_secs;
        if (done->answer) {
            FetchSuccess& success = *done->answer;
            if (success.has_network_remote) {
                m.remote_state = remote_check::Reachable{now, success.identity_matched};
            } else {
                m.remote_state = remote_check::NoNetworkRemote{};
            }
            if (success.snapshot && !busy && done->op_counter == m.op_counter) {
                result = std::move(*success.snapshot);
                m.op_counter += 1;
            }
            m.op_changed_at = now;
        } else {
            m.remote_state = classify_fetch_failure(done->answer.error(), has_entries(identity));
        }
    }

    // 4. The re-read.
    if (auto done = poll_monitor_job(m.reload_job)) {
        if (!busy && done->context_generation == m.context_generation && done->op_counter == m.op_counter) {
            if (done->answer.ok()) {
                m.local_error.reset();
                result = std::move(done->answer.outcome.value());
                m.op_counter += 1;
                space_early_reads(m, *result, snapshot);
            } else {
                m.local_error = done->answer.outcome.error();
                m.changed_since_read = true;
            }
            m.op_changed_at = now + kReloadPeriod;
        } else {
            // What is shown did not come from this read: the next one runs.
            m.changed_since_read = true;
        }
    }

    // 5. The HEAD check. A moved HEAD voids what this tick would install and
    // asks for a re-read at once, unless a re-read that will be applied runs
    // already: it reads the moved HEAD too, and voiding it would let a
    // repository whose re-read takes longer than a second never be re-read.
    if (auto done = poll_monitor_job(m.head_check_job)) {
        m.next_head_check_at = now + kHeadCheckPeriod;
        const bool current = done->context_generation == m.context_generation && done->op_counter == m.op_counter;
        const bool reread_running =
            m.reload_job && m.reload_job->context_generation == m.context_generation &&
            m.reload_job->op_counter == m.op_counter;
        if (!busy && current && done->answer.ok() && !reread_running) {
            const RepoSnapshot* shown = result ? &*result : snapshot;
            if (shown && shown->head_oid != *done->answer) {
                result.reset();
                m.note_local_change(now);
                m.changed_since_read = true;
            }
        } else {
            // Not compared: the next check runs whatever the watch says.
            m.head_changed = true;
        }
    }

    // 6. New workers, never while an operation runs.
    if (!busy && m.context) start_workers(m, now, identity);
    return result;
}

void reset_remote_monitor(RemoteMonitor& m, Instant now) {
    m.context.reset();
    m.watch.reset();
    m.watched_head_ref.reset();
    m.changed_since_read = true;
    m.head_changed = true;
    m.seen_since_read = false;
    m.early_gap = std::chrono::milliseconds(0);
    m.context_generation += 1;
    m.note_local_change(now);
    m.next_head_check_at = now;
    m.next_fetch_at = now;
    m.remote_state = remote_check::NotChecked{};
    m.local_error.reset();
    m.fetch_requested = false;
    (void)poll_monitor_job(m.stale_fetch_job);
    if (!m.stale_fetch_job) {
        m.stale_fetch_job = std::move(m.fetch_job);
        m.fetch_job.reset();
    }
}

void reset_remote_monitor(RemoteMonitor& monitor) { reset_remote_monitor(monitor, std::chrono::steady_clock::now()); }

void set_fetch_interval(RemoteMonitor& m, uint64_t secs, Instant now) {
    const uint64_t clamped = std::min<uint64_t>(std::max<uint64_t>(secs, 5), 3600);
    const std::chrono::seconds interval(static_cast<std::chrono::seconds::rep>(clamped));
    if (interval == m.fetch_interval_secs) return;
    m.fetch_interval_secs = interval;
    if (!m.fetch_requested && !m.fetch_job) m.next_fetch_at = now + interval;
}

namespace {

struct FailureRow {
    std::array<std::string_view, 6> markers;  // empty markers are unused
    std::string_view label;
    std::string_view explanation;
    bool names_credentials;  // the explanation depends on the identity
};

constexpr std::string_view kSystemCredentialsText =
    "Git 正在使用系统凭据或匿名访问。请检查认证账号、令牌和此私有仓库的读取权限；提交姓名和邮箱不会切换远程登录账号。";
constexpr std::string_view kIdentityTokenText =
    "请检查当前 tovik 身份的访问令牌是否有效、令牌是否具备仓库访问范围，以及该账号是否有此私有仓库的读取权限。";

// Matched against the lowered text, first row first.
constexpr FailureRow kFailureRows[] = {
    {{"the token username invalid"},
     "远程认证失败 · 令牌账号不匹配",
     "Gitee 拒绝了令牌与认证用户名的配对。请使用令牌所属 Gitee 账号的 login（个人空间地址）作为认证用户名，核对令牌后重试。",
     false},
    {{"returned error: 403", "http 403", "status code 403"}, "远程 403 · 检查账号权限", {}, true},
    {{"access denied"}, "远程访问被拒绝 · 检查权限", {}, true},
    {{"authentication failed", "401", "could not read username", "permission denied (publickey)"},
     "远程认证失败 · 检查凭据",
     "Git 无法用当前 HTTPS 凭据或 SSH 密钥完成认证。请检查当前身份的令牌是否有效、账号是否有仓库权限，或检查系统 Git "
     "凭据与 SSH 密钥；提交姓名和邮箱不用于远程登录。",
     false},
    {{"could not resolve host", "failed to connect", "connection timed out", "network is unreachable",
      "ssl certificate", "certificate verify failed"},
     "远程连接失败 · 检查网络",
     "Git 未能连接远程主机或验证 TLS 证书。请检查网络、代理与证书设置。",
     false},
};

remote_check::Failed failed(std::string_view label, std::string_view explanation, std::string_view text) {
    return remote_check::Failed{std::string(label), fmt::format("{}\n\nGit 返回：{}", explanation, text)};
}

}  // namespace

remote_check::Failed classify_fetch_failure(std::string_view raw, bool identity_has_entries) {
    const std::string text = sanitize_git_text(raw);
    // The identity subsystem's own refusals, should a fetch ever report them.
    if (text.find("当前身份尚未保存访问令牌") != std::string::npos) {
        return failed("远程认证未配置 · 保存令牌",
                      "当前身份有 HTTPS 认证地址，但尚未保存访问令牌。请在“配置 → 身份与认证”中填入有此私有仓库权限的令牌，"
                      "保存并启用该身份。",
                      text);
    }
    if (text.find("HTTPS 认证地址与仓库远程地址不匹配") != std::string::npos) {
        return failed("远程认证地址不匹配", "请在“配置 → 身份与认证”中核对 HTTPS 地址与当前仓库的远程地址，然后保存并启用。",
                      text);
    }
    const std::string lowered = ascii_lower(text);
    for (const FailureRow& row : kFailureRows) {
        const bool hit = std::any_of(row.markers.begin(), row.markers.end(), [&](std::string_view marker) {
            return !marker.empty() && lowered.find(marker) != std::string::npos;
        });
        if (!hit) continue;
        const std::string_view explanation =
            row.names_credentials ? (identity_has_entries ? kIdentityTokenText : kSystemCredentialsText) : row.explanation;
        return failed(row.label, explanation, text);
    }
    return failed("远程检测失败 · 查看原因", "请查看下方 Git 错误并检查仓库远程配置。", text);
}

std::string remote_monitor_label(const RemoteMonitor& m, Instant now) {
    if (m.local_error) return "本地刷新失败 · 文件数量可能过期";
    if (m.fetch_job) return "正在后台获取…";
    if (const auto* reachable = std::get_if<remote_check::Reachable>(&m.remote_state)) {
        const long long seconds =
            now > reachable->at ? std::chrono::duration_cast<std::chrono::seconds>(now - reachable->at).count() : 0;
        return reachable->identity_matched ? fmt::format("远程可连接 · 当前身份凭据匹配 · {} 秒前", seconds)
                                           : fmt::format("远程可连接 · 当前身份未认证 · {} 秒前", seconds);
    }
    if (std::holds_alternative<remote_check::NoNetworkRemote>(m.remote_state)) return "无网络远程可获取";
    if (const auto* failure = std::get_if<remote_check::Failed>(&m.remote_state)) return failure->label;
    return "远程尚未检测";
}

std::string remote_monitor_label(const RemoteMonitor& monitor) {
    return remote_monitor_label(monitor, std::chrono::steady_clock::now());
}

std::string remote_monitor_tooltip(const RemoteMonitor& m) {
    std::string state;
    if (const auto* reachable = std::get_if<remote_check::Reachable>(&m.remote_state)) {
        state = reachable->identity_matched
                    ? "当前身份的 HTTPS 凭据与本次远程地址匹配，远程获取成功。公开仓库可能允许匿名读取，服务端未必验证令牌；"
                      "此状态不证明账号归属。数量与当前分支的上游比较；获取只更新远程引用，不合并、不推送。"
                    : "本次获取可能使用系统凭据、SSH 或匿名访问；尚未验证所选身份。请在“配置 → 身份与认证”中设置匹配此仓库的 "
                      "HTTPS 认证地址、用户名和令牌。数量与当前分支的上游比较；获取只更新远程引用，不合并、不推送。";
    } else if (std::holds_alternative<remote_check::NoNetworkRemote>(m.remote_state)) {
        state = "当前仓库未配置网络远程，或分支跟踪的是本地仓库。";
    } else if (const auto* failure = std::get_if<remote_check::Failed>(&m.remote_state)) {
        state = failure->detail;
    } else {
        state = "点击“获取变更”读取远程提交。未设置上游的分支无法计算待拉取/推送数量。";
    }
    const std::string second =
        m.local_error ? *m.local_error
                      : fmt::format("远程自动获取间隔约 {} 秒；正在执行 Git 操作时顺延。", m.fetch_interval_secs.count());
    return fmt::format("{}\n{}\n本地提交每秒检测；文件状态每 5 秒刷新一次。", state, second);
}

}  // namespace tovik
