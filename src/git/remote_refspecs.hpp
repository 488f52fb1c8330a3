#pragma once
// Which remote a remote-tracking ref belongs to, decided as git decides it:
// by the remotes' fetch refspecs, not by the text of the name. A remote may
// be called "a/b", so "a/b/c" may be remote "a" with branch "b/c" or remote
// "a/b" with branch "c"; only the refspecs tell.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repository_settings.hpp"
#include "util/result.hpp"

namespace tovik {

// One remote's `remote.<name>.fetch` values, in the order git reads them.
struct RemoteFetchRefspecs {
    std::string remote;
    std::vector<std::string> refspecs;

    bool operator==(const RemoteFetchRefspecs&) const = default;
};

// The values of the remotes' fetch keys ("remote.<name>.fetch"), grouped by
// remote in the order the remotes first appear. A key without a value is
// left out.
std::vector<RemoteFetchRefspecs> remote_fetch_refspecs_of(const std::vector<ScopedSetting>& settings);

// Every remote's fetch refspecs from the configuration git reads in
// `folder`; an empty list when no remote has one.
Result<std::vector<RemoteFetchRefspecs>> read_remote_fetch_refspecs(const std::string& folder);

// The remote-side ref that these refspecs fetch into `local_ref` (a full
// ref name): the first refspec whose destination matches, `*` globs
// included. None when none matches, or when a negative refspec ("^…")
// excludes a source that maps to it.
std::optional<std::string> fetch_source_of(const std::vector<std::string>& refspecs, std::string_view local_ref);

// The local ref these refspecs fetch `remote_ref` into; none when no refspec
// maps it or a negative one excludes it.
std::optional<std::string> fetch_destination_of(const std::vector<std::string>& refspecs, std::string_view remote_ref);

// A remote whose refspecs fetch into a given local ref, and its ref there.
struct TrackingRefOwner {
    std::string remote;
    std::string source;  // full ref on the remote, such as "refs/heads/main"

    // The branch on the remote ("main" above); none when the source is not
    // a branch.
    std::optional<std::string_view> branch() const {
        constexpr std::string_view kHeads = "refs/heads/";
        if (source.size() <= kHeads.size() || std::string_view(source).substr(0, kHeads.size()) != kHeads)
            return std::nullopt;
        return std::string_view(source).substr(kHeads.size());
    }

    bool operator==(const TrackingRefOwner&) const = default;
};

// Every remote that claims `local_ref`. git itself takes a ref as a remote's
// tracking ref only when exactly one remote claims it.
std::vector<TrackingRefOwner> tracking_ref_owners(const std::vector<RemoteFetchRefspecs>& remotes,
                                                  std::string_view local_ref);

}  // namespace tovik
