#include "worktree/hunk_patch.hpp"


#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/git_runner.hpp"
#include "git/parsers.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// Digits only, not empty, no overflow: git writes no sign, blank or other
// spelling inside a range.
std::optional<uint64_t> parse_range_number(std::string_view text) {
    unsigned long long value = 0;
    if (!parse_u64(text, value)) return std::nullopt;
    return static_cast<uint64_t>(value);
}

// A running split of `text` into pieces that each keep their "\n"; a last
// piece without one counts too, and no empty piece follows a final "\n".
// No list of the pieces is made: a diff of millions of short lines would
// need many times its own size for one.
class PieceCursor {
public:
    explicit PieceCursor(std::string_view text) : text_(text) {}
    // Where the next piece starts in the text.
    size_t offset() const { return start_; }
    std::optional<std::string_view> next() {
        if (start_ >= text_.size()) return std::nullopt;
        const size_t nl = text_.find('\n', start_);
        const size_t end = nl == std::string_view::npos ? text_.size() : nl + 1;
        const std::string_view piece = text_.substr(start_, end - start_);
        start_ = end;
        return piece;
    }

private:
    std::string_view text_;
    size_t start_ = 0;
};

std::string_view without_line_end(std::string_view piece) {
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
    return piece;
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path path_from_utf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

std::optional<HunkRange> parse_hunk_range(std::string_view word, char sign) {
    if (word.empty() || word.front() != sign) return std::nullopt;
    const std::string_view body = word.substr(1);
    const size_t comma = body.find(',');
    const std::string_view start_text = comma == std::string_view::npos ? body : body.substr(0, comma);
    const auto start = parse_range_number(start_text);
    if (!start) return std::nullopt;
    uint64_t count = 1;
    if (comma != std::string_view::npos) {
        const auto parsed = parse_range_number(body.substr(comma + 1));
        if (!parsed) return std::nullopt;
        count = *parsed;
    }
    return HunkRange{*start, count};
}

std::optional<HunkHeader> parse_hunk_header(std::string_view line) {
    // git's one spelling: "@@ -a,b +c,d @@", each blank a single space, then
    // either the line's end or a space and the function context. place_hunks
    // rewrites the header up to its closing "@@" and relies on this form.
    if (!starts_with(line, "@@ ")) return std::nullopt;
    std::string_view rest = line.substr(3);
    const size_t old_end = rest.find(' ');
    if (old_end == std::string_view::npos) return std::nullopt;
    const auto old_range = parse_hunk_range(rest.substr(0, old_end), '-');
    rest.remove_prefix(old_end + 1);
    const size_t new_end = rest.find(' ');
    if (new_end == std::string_view::npos) return std::nullopt;
    const auto new_range = parse_hunk_range(rest.substr(0, new_end), '+');
    rest.remove_prefix(new_end + 1);
    if (!old_range || !new_range || !starts_with(rest, "@@")) return std::nullopt;
    rest.remove_prefix(2);
    if (!rest.empty() && rest.front() != ' ') return std::nullopt;
    return HunkHeader{old_range->start, new_range->start, old_range->count, new_range->count};
}

size_t count_hunk_headers(std::string_view text) {
    size_t count = 0;
    LineCursor lines(text);
    while (const std::optional<std::string_view> line = lines.next())
        if (parse_hunk_header(*line)) ++count;
    return count;
}

std::vector<HunkHeader> hunk_headers_of(std::string_view diff) {
    std::vector<HunkHeader> headers;
    LineCursor lines(diff);
    while (const std::optional<std::string_view> line = lines.next())
        if (auto header = parse_hunk_header(*line)) headers.push_back(*header);
    return headers;
}

namespace {

// Line arithmetic that stops at the ends of int64_t instead of overflowing:
// a header's numbers are whatever the text says, up to 2^64 - 1.
int64_t saturating_add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t as_line(uint64_t n) {
    return n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(n);
}

// Lines a change adds (negative: removes), count_new - count_old.
int64_t growth(uint64_t old_count, uint64_t new_count) {
    return saturating_add(as_line(new_count), -as_line(old_count));
}

// Where line `first` of the older version stands in the later one: moved by
// every change that ends above it. A change that touches the line itself
// does not move it; git then finds other lines there and the check fails.
int64_t carry_line(const std::vector<HunkHeader>& later_changes, int64_t first) {
    int64_t shift = 0;
    for (const HunkHeader& change : later_changes) {
        const int64_t start = as_line(change.old_start);
        const int64_t count = as_line(change.old_count);
        // A zero-length range names the line after which lines were added.
        const bool above = count == 0 ? start < first : saturating_add(start, count) <= first;
        if (above) shift = saturating_add(shift, growth(change.old_count, change.new_count));
    }
    return saturating_add(first, shift);
}

// A range's start in git's spelling: an empty range names the line before.
std::string range_text(char sign, int64_t first, uint64_t count) {
    const int64_t start = std::max<int64_t>(0, count == 0 ? saturating_add(first, -1) : first);
    return fmt::format("{}{},{}", sign, start, count);
}

}  // namespace

std::string place_hunks(std::string_view patch, const std::vector<HunkHeader>& later_changes) {
    std::string out;
    out.reserve(patch.size() + 64);
    // Lines the hunks above add to the old side once they are taken back.
    int64_t taken_back = 0;
    PieceCursor pieces(patch);
    while (const std::optional<std::string_view> next = pieces.next()) {
        const std::string_view piece = *next;
        const std::string_view line = without_line_end(piece);
        const auto header = parse_hunk_header(line);
        if (!header) {
            out += piece;
            continue;
        }
        const int64_t new_first = saturating_add(as_line(header->new_start), header->new_count == 0 ? 1 : 0);
        const int64_t placed = carry_line(later_changes, new_first);
        // Past the closing "@@": the function context and the line end. The
        // header's form puts the first " @@" after the opening one there.
        const size_t close = line.find(" @@", 3);
        if (close == std::string_view::npos) {
            out += piece;
            continue;
        }
        out += fmt::format("@@ {} {}", range_text('-', saturating_add(placed, taken_back), header->old_count),
                           range_text('+', placed, header->new_count));
        out += piece.substr(close);
        taken_back = saturating_add(taken_back, -growth(header->old_count, header->new_count));
    }
    return out;
}

bool apply_report_moved(std::string_view report) {
    // git's own words (its messages stay English for every child, LC_ALL=C):
    // "Hunk #1 succeeded at 31 (offset 23 lines)." is printed only when the
    // hunk did not fit at its header's line, "Context reduced" when it fit
    // only with fewer context lines than it carries.
    return report.find("succeeded at ") != std::string_view::npos ||
           report.find("Context reduced") != std::string_view::npos;
}

bool is_patch_revertible(const std::vector<std::string_view>& header_lines) {
    static constexpr std::string_view kRefused[] = {
        "new file mode ", "deleted file mode ", "old mode ",         "new mode ",    "rename from ",
        "rename to ",     "copy from ",         "copy to ",          "GIT binary patch", "Binary files ",
    };
    bool has_old = false;
    bool has_new = false;
    // A name with a control character, a double quote or a backslash stays
    // quoted whatever core.quotePath says: "--- \"a/na\tme\"".
    for (std::string_view line : header_lines) {
        if (starts_with(line, "--- a/") || starts_with(line, "--- \"a/")) has_old = true;
        if (starts_with(line, "+++ b/") || starts_with(line, "+++ \"b/")) has_new = true;
        for (std::string_view prefix : kRefused)
            if (starts_with(line, prefix)) return false;
    }
    return has_old && has_new;
}

namespace {

// The side of a "+++ " line as git spelled it ("b/name", or quoted
// "\"b/na\tme\""), without the tab git adds after a name with a blank in it.
struct NewSide {
    std::string name;
    bool tab = false;
};

std::optional<NewSide> new_side_of(std::string_view line) {
    if (!starts_with(line, "+++ ")) return std::nullopt;
    NewSide side;
    std::string_view name = line.substr(4);
    if (!name.empty() && name.back() == '\t') {
        name.remove_suffix(1);
        side.tab = true;
    }
    if (!starts_with(name, "b/") && !starts_with(name, "\"b/")) return std::nullopt;
    side.name = std::string(name);
    return side;
}

// "b/name" as "a/name", quoted or not.
std::string old_side_of(std::string_view new_name) {
    std::string out(new_name);
    out[out.front() == '"' ? 1 : 0] = 'a';
    return out;
}

}  // namespace

std::vector<std::string> header_as_edit_at_new_path(const std::vector<std::string_view>& header_lines) {
    std::vector<std::string> out(header_lines.begin(), header_lines.end());
    const bool renamed = std::any_of(header_lines.begin(), header_lines.end(),
                                     [](std::string_view line) { return starts_with(line, "rename to "); });
    if (!renamed) return out;
    std::optional<NewSide> side;
    for (std::string_view line : header_lines)
        if (!side) side = new_side_of(without_line_end(line));
    // Without a new side in git's own spelling the header stays, and so does
    // its refusal.
    if (!side) return out;
    const std::string old_name = old_side_of(side->name);
    static constexpr std::string_view kDropped[] = {"similarity index ", "dissimilarity index ", "rename from ",
                                                    "rename to "};
    out.clear();
    for (std::string_view line : header_lines) {
        const std::string_view end = line.substr(without_line_end(line).size());
        if (std::any_of(std::begin(kDropped), std::end(kDropped),
                        [&](std::string_view prefix) { return starts_with(line, prefix); }))
            continue;
        if (starts_with(line, "diff --git "))
            out.push_back(fmt::format("diff --git {} {}{}", old_name, side->name, end));
        else if (starts_with(line, "--- "))
            out.push_back(fmt::format("--- {}{}{}", old_name, side->tab ? "\t" : "", end));
        else
            out.emplace_back(line);
    }
    return out;
}

namespace {

// A diff split where its first hunk starts: the lines before it, the offset
// of that hunk header (the text's size without one), and how many file
// headers ("diff --git ") the whole text has.
struct DiffParts {
    std::vector<std::string_view> header;
    size_t body = 0;
    size_t file_headers = 0;
};

DiffParts diff_parts(std::string_view diff_text) {
    DiffParts parts;
    parts.body = diff_text.size();
    bool in_header = true;
    PieceCursor pieces(diff_text);
    for (size_t at = pieces.offset(); const std::optional<std::string_view> piece = pieces.next();
         at = pieces.offset()) {
        if (starts_with(*piece, "diff --git ")) ++parts.file_headers;
        if (!in_header) continue;
        if (parse_hunk_header(without_line_end(*piece))) {
            parts.body = at;
            in_header = false;
        } else {
            parts.header.push_back(*piece);
        }
    }
    return parts;
}

}  // namespace

std::string as_edit_at_new_path(std::string_view diff_text) {
    const DiffParts parts = diff_parts(diff_text);
    if (parts.file_headers != 1) return std::string(diff_text);
    std::string out;
    out.reserve(diff_text.size());
    for (const std::string& line : header_as_edit_at_new_path(parts.header)) out += line;
    out += diff_text.substr(parts.body);
    return out;
}

Result<HunkPatch> extract_hunk_patch(std::string_view diff_text, size_t index) {
    // The hunks are cut from `diff_text` itself; only the lines before them
    // are read as an edit at the new path, never a copy of the whole text.
    const DiffParts parts = diff_parts(diff_text);
    if (parts.file_headers != 1) return Failure{kHunkNotSingleFile};
    const std::vector<std::string> header = header_as_edit_at_new_path(parts.header);

    // The byte range of hunk `index`, from its header to the next one or the
    // end, and whether it changes any line.
    const std::string_view body = diff_text.substr(parts.body);
    std::optional<size_t> first;
    size_t end = body.size();
    bool changes = false;
    size_t hunks = 0;
    PieceCursor pieces(body);
    for (size_t at = pieces.offset(); const std::optional<std::string_view> piece = pieces.next();
         at = pieces.offset()) {
        if (parse_hunk_header(without_line_end(*piece))) {
            if (first) {
                end = at;
                break;
            }
            if (hunks++ == index) first = at;
            continue;
        }
        if (first && !changes) changes = starts_with(*piece, "+") || starts_with(*piece, "-");
    }
    if (!first) return Failure{kHunkGone};

    const std::vector<std::string_view> header_views(header.begin(), header.end());
    if (!is_patch_revertible(header_views)) return Failure{kHunkUnsupportedChange};
    if (!changes) return Failure{kHunkNoChange};

    const std::string_view hunk = body.substr(*first, end - *first);
    HunkPatch out;
    out.header_line = std::string(trim(hunk.substr(0, hunk.find('\n'))));
    size_t size = hunk.size();
    for (const std::string& line : header) size += line.size();
    out.patch.reserve(size);
    for (const std::string& line : header) out.patch += line;
    out.patch += hunk;
    return out;
}

TempPatchFile& TempPatchFile::operator=(TempPatchFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempPatchFile::~TempPatchFile() { remove(); }

void TempPatchFile::remove() {
    if (path_.empty()) return;
    (void)platform::remove_file(utf8_of(path_));
    path_.clear();
}

std::string TempPatchFile::path_string() const { return utf8_of(path_); }

namespace detail {

Result<TempPatchFile> write_temp_patch_with(const fs::path& folder, std::string_view bytes, uint64_t pid,
                                            uint64_t nanos, std::atomic<uint64_t>& counter) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t serial = counter.fetch_add(1);
        const fs::path path = folder / fmt::format("tovik-hunk-{}-{}-{}.patch", pid, nanos, serial);
        const std::string text = utf8_of(path);
        bool name_taken = false;
        Result<platform::NewFile> file = platform::create_private_file(text, &name_taken);
        if (!file) {
            if (name_taken) continue;
            return Failure{fmt::format("无法创建临时补丁：{}", file.error())};
        }
        Status written = file->write_all(bytes);
        (void)file->close();
        if (!written) {
            // Half a patch is no patch: it goes.
            (void)platform::remove_file(text);
            return Failure{fmt::format("无法创建临时补丁：{}", written.error())};
        }
        return TempPatchFile(path);
    }
    return Failure{"无法创建唯一的临时补丁文件。"};
}

}  // namespace detail

Result<TempPatchFile> write_temp_patch(std::string_view bytes) {
    static std::atomic<uint64_t> counter{0};
    const uint64_t nanos = platform::nanoseconds_since_epoch();
    Result<std::string> folder = platform::temp_folder();
    if (!folder) return Failure{fmt::format("无法创建临时补丁：{}", folder.error())};
    return detail::write_temp_patch_with(path_from_utf8(folder.value()), bytes, platform::current_process_id(), nanos,
                                         counter);
}

Status git_apply_fits(const std::string& patch_path, const std::string& root, bool reverse) {
    std::vector<std::string> args = {"apply", "-v", "--check"};
    if (reverse) args.push_back("--reverse");
    args.push_back("--whitespace=nowarn");
    args.push_back(patch_path);
    Result<GitOutput> run = run_git_process(root, args, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    if (run->exit_code != 0) return Failure{git_failure_text(args, *run)};
    if (apply_report_moved(run->stderr_bytes)) return Failure{kHunkMovedText};
    return ok_status();
}

bool git_apply_check(const std::string& patch_path, const std::string& root, bool reverse) {
    return git_apply_fits(patch_path, root, reverse).ok();
}

std::vector<std::string> apply_reverse_args(const std::string& patch_path, bool check) {
    std::vector<std::string> args = {"apply", "--reverse", "--whitespace=nowarn"};
    if (check) args.push_back("--check");
    args.push_back(patch_path);
    return args;
}

}  // namespace tovik
