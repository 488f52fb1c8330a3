#pragma once
// Hunk patches: recognising hunk headers, cutting one hunk of a single-file
// diff out as a patch of its own, writing it to a temporary file and asking
// `git apply` whether it fits the working tree. None of this touches the
// index: every apply here works on the working tree only.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

// "@@ -{old_start},{old_count} +{new_start},{new_count} @@ ..."
struct HunkHeader {
    uint64_t old_start = 0;
    uint64_t new_start = 0;
    uint64_t old_count = 0;
    uint64_t new_count = 0;

    bool operator==(const HunkHeader&) const = default;
};

struct HunkRange {
    uint64_t start = 0;
    uint64_t count = 0;

    bool operator==(const HunkRange&) const = default;
};

// One range word ("-12,3", "+7"); `sign` is '-' or '+'. A missing count is 1.
std::optional<HunkRange> parse_hunk_range(std::string_view word, char sign);

// One line without its line end, in git's own spelling only: single spaces,
// digits without sign, and after the closing "@@" the line's end or a space
// and the function context, which is ignored.
std::optional<HunkHeader> parse_hunk_header(std::string_view line);

// Number of lines of `text` that are hunk headers.
size_t count_hunk_headers(std::string_view text);

// The ranges of every hunk header of `diff`, in order.
std::vector<HunkHeader> hunk_headers_of(std::string_view diff);

// `patch` with every hunk header moved to where its new side stands in a
// later version of the file. `later_changes` are the ranges of a
// zero-context diff from the patch's new side to that version: a hunk moves
// by what those changes added or removed above it. Each hunk's old side
// starts where it would stand once the hunks before it were taken back, so a
// single cut-out hunk gets both sides at one line: git looks for a hunk at
// its old side's start when taking it back, and at its new side's when
// applying it.
std::string place_hunks(std::string_view patch, const std::vector<HunkHeader>& later_changes);

// Whether the report of `git apply -v` says that a hunk fit only at another
// line than its header gives, where a copy of its lines may stand.
bool apply_report_moved(std::string_view report);

// Whether the lines before the first hunk header describe a plain edit of one
// text file (both sides named, no creation, deletion, mode change, rename,
// copy or binary change).
bool is_patch_revertible(const std::vector<std::string_view>& header_lines);

// A single-file diff of a rename with its file header turned into that of a
// plain edit of the file at its new name: the rename and similarity lines go
// and the old side is named as the new one. Taking such a diff (or a hunk of
// it) back changes the file where it stands now and moves nothing. Any other
// text is returned unchanged.
std::string as_edit_at_new_path(std::string_view diff_text);

// The same for the lines before the first hunk header (with or without their
// line ends).
std::vector<std::string> header_as_edit_at_new_path(const std::vector<std::string_view>& header_lines);

// One hunk cut out of a diff: its header line (trimmed) and the file header
// followed by the hunk's own lines, byte for byte.
struct HunkPatch {
    std::string header_line;
    std::string patch;
};

// Refusal texts of extract_hunk_patch.
inline constexpr const char* kHunkNotSingleFile = "只能回滚单个普通文本文件的区块。";
inline constexpr const char* kHunkGone = "所选区块已不存在，请重新选择。";
inline constexpr const char* kHunkUnsupportedChange =
    "此区块涉及新增、删除、重命名、权限或二进制变更，暂不支持单独回滚。";
inline constexpr const char* kHunkNoChange = "此区块没有可回滚的文本修改。";

// A rename is cut out as a plain edit at its new name (as_edit_at_new_path).
Result<HunkPatch> extract_hunk_patch(std::string_view diff_text, size_t index);

// A temporary patch file owned by one job; the file is deleted when the
// object goes away (errors ignored). Move-only.
class TempPatchFile {
public:
    TempPatchFile() = default;
    explicit TempPatchFile(std::filesystem::path path) : path_(std::move(path)) {}
    TempPatchFile(TempPatchFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempPatchFile& operator=(TempPatchFile&& other) noexcept;
    TempPatchFile(const TempPatchFile&) = delete;
    TempPatchFile& operator=(const TempPatchFile&) = delete;
    ~TempPatchFile();

    const std::filesystem::path& path() const { return path_; }
    // The path as UTF-8 text, as it goes onto a git command line.
    std::string path_string() const;

private:
    void remove();
    std::filesystem::path path_;
};

// Writes the patch to a new "tovik-hunk-{pid}-{ns}-{counter}.patch" in the
// system temporary folder, never reusing an existing file.
Result<TempPatchFile> write_temp_patch(std::string_view bytes);

namespace detail {
// write_temp_patch with its inputs made explicit: the folder, the process
// id, the time in nanoseconds and the counter whose next values name the
// attempts.
Result<TempPatchFile> write_temp_patch_with(const std::filesystem::path& folder, std::string_view bytes,
                                            uint64_t pid, uint64_t nanos, std::atomic<uint64_t>& counter);
}  // namespace detail

inline constexpr const char* kHunkMovedText = "区块原来的位置已变化，相同的内容只出现在文件的其他位置。";

// `git apply -v --check [--reverse] --whitespace=nowarn {patch}` in `root`:
// git accepted the patch with every hunk at the line its header gives. A
// hunk that git would apply at an offset fails with kHunkMovedText: the
// lines it found there are a look-alike, not the hunk.
Status git_apply_fits(const std::string& patch_path, const std::string& root, bool reverse);

// git_apply_fits as a yes or no. Never fails.
bool git_apply_check(const std::string& patch_path, const std::string& root, bool reverse);

// `apply --reverse --whitespace=nowarn [--check] {patch}`.
std::vector<std::string> apply_reverse_args(const std::string& patch_path, bool check);

}  // namespace tovik
