#include "git/snapshot_settings.hpp"

#include <algorithm>
#include <initializer_list>

#include "util/text.hpp"

namespace tovik {

namespace {

// A key as git splits it: the section before the first dot, the name after
// the last one, and the subsection between them when there are two dots.
struct KeyParts {
    std::string_view section;
    std::optional<std::string_view> subsection;
    std::string_view name;
};

KeyParts key_parts(std::string_view key) {
    KeyParts parts;
    const size_t first = key.find('.');
    if (first == std::string_view::npos) {
        parts.section = key;
        return parts;
    }
    const size_t last = key.rfind('.');
    parts.section = key.substr(0, first);
    parts.name = key.substr(last + 1);
    if (last != first) parts.subsection = key.substr(first + 1, last - first - 1);
    return parts;
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A boolean every git reads the same way.
bool plain_boolean(const std::optional<std::string>& value) {
    if (!value || value->empty()) return true;
    if (one_of(lower_ascii(*value), {"true", "yes", "on", "false", "no", "off"})) return true;
    std::string_view digits(*value);
    if (starts_with(digits, "-")) digits.remove_prefix(1);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A ref name git takes as it is, of the plainest characters; a single "*"
// also where `pattern`.
bool plain_refname(std::string_view name, bool pattern) {
    if (name.empty() || name == "@" || name.back() == '.' || name.find("..") != std::string_view::npos) return false;
    for (std::string_view component : split(name, '/')) {
        if (component.empty() || component.front() == '.' || ends_with(component, ".lock")) return false;
    }
    return std::all_of(name.begin(), name.end(), [pattern](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == '/' || (c == '*' && pattern);
    });
}

size_t stars(std::string_view text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '*')); }

// "+"? source ":" destination, both plain ref names, with one "*" in both or
// in neither: a refspec git takes in every form of its reading.
bool plain_refspec(std::string_view spec) {
    if (starts_with(spec, "+")) spec.remove_prefix(1);
    const size_t colon = spec.find(':');
    if (colon == std::string_view::npos || spec.find(':', colon + 1) != std::string_view::npos) return false;
    const std::string_view src = spec.substr(0, colon);
    const std::string_view dst = spec.substr(colon + 1);
    const size_t count = stars(src);
    return count <= 1 && count == stars(dst) && plain_refname(src, count == 1) && plain_refname(dst, count == 1);
}

// Whether git's reader of the remotes' configuration might stop at this
// value (`remote get-url` then fails as a whole) or read it in a way this
// reading does not follow. Values beside the point of any remote pass.
bool beyond_plain_reading(const ScopedSetting& setting) {
    const KeyParts key = key_parts(setting.key);
    const bool valueless = !setting.value;
    if (key.section == "branch") {
        if (!key.subsection) return false;
        return key.subsection->empty() || (valueless && one_of(key.name, {"remote", "pushremote", "merge"}));
    }
    if (key.section == "url") return key.subsection && valueless && one_of(key.name, {"insteadof", "pushinsteadof"});
    if (key.section != "remote") return false;
    if (!key.subsection) return valueless && key.name == "pushdefault";
    // git passes over a remote whose name begins with "/".
    if (starts_with(*key.subsection, "/")) return false;
    if (one_of(key.name, {"mirror", "skipdefaultupdate", "skipfetchall", "prune", "prunetags"}))
        return !plain_boolean(setting.value);
    if (one_of(key.name, {"url", "pushurl", "receivepack", "uploadpack", "tagopt", "proxy", "proxyauthmethod", "vcs"}))
        return valueless;
    if (key.name == "fetch") return valueless || !plain_refspec(*setting.value);
    if (key.name == "push")
        return valueless || (*setting.value != ":" && *setting.value != "+:" && !plain_refspec(*setting.value));
    return false;
}

// `url` as git rewrites a remote's address: the longest `insteadOf` prefix
// that matches is replaced by its base; on a tie, the base git met first.
std::string rewritten(const std::string& url, const std::vector<ScopedSetting>& settings) {
    struct Rewrite {
        std::string_view base;
        std::vector<std::string_view> instead_of;
    };
    std::vector<Rewrite> rewrites;
    for (const ScopedSetting& setting : settings) {
        const KeyParts key = key_parts(setting.key);
        if (key.section != "url" || !key.subsection || key.name != "insteadof" || !setting.value) continue;
        auto it =
            std::find_if(rewrites.begin(), rewrites.end(), [&](const Rewrite& r) { return r.base == *key.subsection; });
        if (it == rewrites.end()) it = rewrites.insert(rewrites.end(), Rewrite{*key.subsection, {}});
        it->instead_of.push_back(*setting.value);
    }
    const Rewrite* best = nullptr;
    size_t best_length = 0;
    for (const Rewrite& rewrite : rewrites) {
        for (std::string_view prefix : rewrite.instead_of) {
            if (starts_with(url, prefix) && (!best || best_length < prefix.size())) {
                best = &rewrite;
                best_length = prefix.size();
            }
        }
    }
    if (!best) return url;
    return std::string(best->base) + url.substr(best_length);
}

std::optional<std::string> trimmed_text(std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    const std::string_view value = trim(text);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string_view snapshot_settings_pattern() {
    // Every remote's and branch's keys and the address rewrites, which
    // decide what `remote get-url` answers; the identity; and the include
    // directives, which tell the repository's own file from those it
    // includes.
    return R"(^((remote|branch|url)\..*|user\.(name|email)|include\.path|includeif\..*\.path)$)";
}

SnapshotSettings snapshot_settings_of(const std::vector<ScopedSetting>& settings,
                                      const std::function<std::optional<bool>()>& origin_files_exist) {
    SnapshotSettings out;
    out.remote_fetch_refspecs = remote_fetch_refspecs_of(settings);

    // The repository's own file is where the first value of the local scope
    // comes from: an included file's values follow the directive that
    // includes it, which is listed (with its includer's origin) before them.
    std::optional<std::string_view> own_file;
    const ScopedSetting* name = nullptr;
    const ScopedSetting* email = nullptr;
    for (const ScopedSetting& setting : settings) {
        if (setting.scope != "local") continue;
        if (!own_file) own_file = setting.origin;
        if (setting.origin != *own_file) continue;
        // As `config --get`, the last value counts.
        if (setting.key == "user.name") name = &setting;
        if (setting.key == "user.email") email = &setting;
    }
    if (name && name->value) out.user_name = trimmed_text(*name->value);
    if (email && email->value) out.user_email = trimmed_text(*email->value);

    // Origin's address as `remote get-url origin` gives it: the first of
    // its addresses, rewritten; only for a remote the repository's own
    // configuration names (its file, its includes, the worktree's file).
    bool configured = false;
    bool foreign = false;
    std::vector<const std::string*> urls;
    for (const ScopedSetting& setting : settings) {
        if (beyond_plain_reading(setting)) {
            out.origin_needs_git = true;
            return out;
        }
        const KeyParts key = key_parts(setting.key);
        if (key.section != "remote" || key.subsection != std::optional<std::string_view>("origin")) continue;
        if (setting.scope == "local" || setting.scope == "worktree") configured = true;
        if (key.name == "url" && setting.value) urls.push_back(&*setting.value);
        if (key.name == "vcs") foreign = true;
    }
    std::string url;
    if (urls.empty()) {
        // The older files of remotes and branches, and a remote served by a
        // helper of another version control system, are left to git.
        const std::optional<bool> files = foreign ? std::nullopt : origin_files_exist();
        if (!files || *files) {
            out.origin_needs_git = true;
            return out;
        }
        // A remote without an address stands for the address of its name.
        url = "origin";
    } else {
        url = *urls.front();
    }
    if (configured) out.origin_address = trimmed_text(rewritten(url, settings));
    return out;
}

}  // namespace tovik
