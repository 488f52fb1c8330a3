/*
 * Reads fetch refspecs as git does and maps ref names through them in both directions.
 * remote_fetch_refspecs_of groups configured values by remote; fetch_source_of and
 * fetch_destination_of parse a list into Refspec records, drop those git would refuse, and map a
 * name through the first matching positive spec, with negative specs able to veto;
 * tracking_ref_owners asks fetch_source_of of each remote in turn.
 */
#include "git/remote_refspecs.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace tovik {

namespace {

// One parsed refspec: a negative one keeps only src, pattern means exactly one "*" in src, and a
// leading "+" leaves no trace.
struct Refspec {
    bool negative = false;
    bool pattern = false;
    std::string src;
    std::optional<std::string> dst;  // none, or empty: fetched but kept nowhere
};

size_t stars(std::string_view text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '*')); }

// git's reading of one fetch refspec; none for one git refuses, which maps
// nothing.
std::optional<Refspec> parse_refspec(std::string_view text) {
    Refspec spec;
    if (starts_with(text, "+")) {
        text.remove_prefix(1);
    } else if (starts_with(text, "^")) {
        spec.negative = true;
        text.remove_prefix(1);
    }
    // The last colon splits source from destination, so "refs/a:refs/b" gives src "refs/a" and dst
    // "refs/b".
    const size_t colon = text.rfind(':');
    const std::string_view src = colon == std::string_view::npos ? text : text.substr(0, colon);
    if (stars(src) > 1) return std::nullopt;
    spec.pattern = stars(src) == 1;
    if (colon != std::string_view::npos) {
        if (spec.negative) return std::nullopt;
        const std::string_view dst = text.substr(colon + 1);
        if (stars(dst) > 1 || (!spec.pattern && stars(dst) == 1)) return std::nullopt;
        if (spec.pattern && !dst.empty() && stars(dst) == 0) return std::nullopt;
        spec.dst = std::string(dst);
    }
    spec.src = std::string(src);
    return spec;
}

std::vector<Refspec> parse_refspecs(const std::vector<std::string>& texts) {
    std::vector<Refspec> specs;
    for (const std::string& text : texts) {
        if (std::optional<Refspec> spec = parse_refspec(text)) specs.push_back(std::move(*spec));
    }
    return specs;
}

// `name` against `key`, which holds one "*" standing for any text (also an
// empty one, also one with "/"): on a match, `value` with its "*" replaced
// by what the star stood for.
std::optional<std::string> match_glob(std::string_view key, std::string_view name, std::string_view value) {
    const size_t star = key.find('*');
    const std::string_view prefix = key.substr(0, star);
    const std::string_view suffix = key.substr(star + 1);
    if (name.size() < prefix.size() + suffix.size() || !starts_with(name, prefix) || !ends_with(name, suffix))
        return std::nullopt;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t value_star = value.find('*');
    std::string out(value.substr(0, value_star));
    out += middle;
    out += value.substr(value_star + 1);
    return out;
}

// `from` → `to` through one positive refspec with a destination.
std::optional<std::string> map_through(const Refspec& spec, bool reverse, std::string_view name) {
    // reverse maps a destination back to its source; spec.dst is read unchecked, so callers filter
    // with maps first.
    const std::string_view key = reverse ? std::string_view(*spec.dst) : std::string_view(spec.src);
    const std::string_view value = reverse ? std::string_view(spec.src) : std::string_view(*spec.dst);
    if (spec.pattern) return match_glob(key, name, value);
    if (name == key) return std::string(value);
    return std::nullopt;
}

bool maps(const Refspec& spec) { return !spec.negative && spec.dst && !spec.dst->empty(); }

bool excluded(const std::vector<Refspec>& specs, std::string_view remote_ref) {
    for (const Refspec& spec : specs) {
        if (!spec.negative) continue;
        // A negative pattern is tried with value "*", which only asks whether it matches.
        if (spec.pattern ? match_glob(spec.src, remote_ref, "*").has_value() : remote_ref == spec.src) return true;
    }
    return false;
}

}  // namespace

std::vector<RemoteFetchRefspecs> remote_fetch_refspecs_of(const std::vector<ScopedSetting>& settings) {
    constexpr std::string_view kPrefix = "remote.";
    constexpr std::string_view kSuffix = ".fetch";
    std::vector<RemoteFetchRefspecs> remotes;
    for (const ScopedSetting& setting : settings) {
        const std::string_view key = setting.key;
        // The length check requires a non-empty remote name, so "remote..fetch" is skipped.
        if (!setting.value || key.size() <= kPrefix.size() + kSuffix.size() || !starts_with(key, kPrefix) ||
            !ends_with(key, kSuffix))
            continue;
        const std::string_view name = key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size());
        // The linear search keeps remotes in the order their first key appears.
        auto it = std::find_if(remotes.begin(), remotes.end(),
                               [&](const RemoteFetchRefspecs& r) { return r.remote == name; });
        if (it == remotes.end()) it = remotes.insert(remotes.end(), RemoteFetchRefspecs{std::string(name), {}});
        it->refspecs.push_back(*setting.value);
    }
    return remotes;
}

Result<std::vector<RemoteFetchRefspecs>> read_remote_fetch_refspecs(const std::string& folder) {
    // All values of every remote. Section and key names come back
    // lower-cased, the remote's name as written.
    Result<std::vector<ScopedSetting>> settings = read_scoped_settings(folder, "^remote\\..*\\.fetch$");
    if (!settings) return settings.take_failure();
    return remote_fetch_refspecs_of(settings.value());
}

std::optional<std::string> fetch_source_of(const std::vector<std::string>& refspecs, std::string_view local_ref) {
    const std::vector<Refspec> specs = parse_refspecs(refspecs);
    // As git asks it: every source that maps here, and none of them
    // excluded; the first one then answers.
    std::vector<std::string> sources;
    for (const Refspec& spec : specs) {
        if (!maps(spec)) continue;
        if (std::optional<std::string> source = map_through(spec, true, local_ref)) sources.push_back(*source);
    }
    if (sources.empty()) return std::nullopt;
    for (const std::string& source : sources) {
        if (excluded(specs, source)) return std::nullopt;
    }
    return sources.front();
}

std::optional<std::string> fetch_destination_of(const std::vector<std::string>& refspecs, std::string_view remote_ref) {
    const std::vector<Refspec> specs = parse_refspecs(refspecs);
    // Here the exclusion is checked on the remote name before any mapping, and the first mapping
    // spec answers.
    if (excluded(specs, remote_ref)) return std::nullopt;
    for (const Refspec& spec : specs) {
        if (!maps(spec)) continue;
        if (std::optional<std::string> destination = map_through(spec, false, remote_ref)) return destination;
    }
    return std::nullopt;
}

std::vector<TrackingRefOwner> tracking_ref_owners(const std::vector<RemoteFetchRefspecs>& remotes,
                                                  std::string_view local_ref) {
    std::vector<TrackingRefOwner> owners;
    // Each remote adds at most one owner, in list order, so more than one owner means several
    // remotes claim the ref.
    for (const RemoteFetchRefspecs& remote : remotes) {
        if (std::optional<std::string> source = fetch_source_of(remote.refspecs, local_ref))
            owners.push_back(TrackingRefOwner{remote.remote, std::move(*source)});
    }
    return owners;
}

}  // namespace tovik
