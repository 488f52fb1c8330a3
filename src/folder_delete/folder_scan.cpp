/*
 * Walks a folder depth first and reads each item's metadata twice without following links, before
 * and after handling it. It fingerprints every file's bytes and refuses at the first item that is
 * a link, a special file, a mount point or a nested repository, or that changed between its two
 * reads. The recursive walk and the outer scan share one Walk, which holds the limits, the root's
 * volume, the entries found and the running byte total. The root itself is read once before and
 * once after the whole walk, and the entries are sorted by path_less at the end.
 */
#include "folder_delete/folder_scan.hpp"

#include <algorithm>
#include <bit>
#include <chrono>

#include <fmt/format.h>

#include "platform/item_metadata.hpp"

namespace tovik {

namespace {

using platform::FileKind;
using platform::ItemMetadata;

// Converts nanoseconds since the clock's epoch into a system_clock time point; duration_cast
// truncates when the clock ticks more coarsely than a nanosecond.
std::chrono::system_clock::time_point time_of(int64_t ns) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

// The next component of `path` from `pos` on, separators passed over.
std::string_view next_component(std::string_view path, size_t& pos) {
    while (pos < path.size() && platform::is_separator(path[pos])) ++pos;
    // Leading separators are skipped first, so repeated separators never yield an empty component
    // in the middle. An empty result means the path is used up, with `pos` at its end.
    const size_t start = pos;
    while (pos < path.size() && !platform::is_separator(path[pos])) ++pos;
    return path.substr(start, pos - start);
}

// Other covers FIFOs, devices and sockets, which are refused just like links.
bool is_link_like(FileKind kind) { return kind == FileKind::Link || kind == FileKind::Other; }

// Holds the state shared by every level of the recursion. `limits` is a reference, so the
// ScanLimits must outlive the walk.
struct Walk {
    const ScanLimits& limits;
    uint64_t root_volume = 0;
    std::vector<FolderEntry> entries;
    uint64_t total = 0;
};

// Returns a refusal text at the first problem, or none when the whole subtree passed; `depth` is 0
// while listing the root itself.
std::optional<std::string> scan_folder_tree(Walk& walk, const std::string& folder, const std::string& relative_folder,
                                            uint32_t depth) {
    // For example, with a max_depth of 2, listing root/a/b/c runs at depth 3 and is refused.
    if (depth > walk.limits.max_depth)
        return fmt::format("目录层级超过 {} 层，无法安全核对，已拒绝删除。", walk.limits.max_depth);
    Result<std::vector<std::string>> names = platform::list_folder(folder);
    if (!names) return fmt::format("无法检查目录内容 {}：{}", folder, names.error());
    // Names are visited in path_less order, so the walk, and the point where a limit stops it, are
    // the same on every run.
    std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) { return path_less(a, b); });
    for (const std::string& name : *names) {
        // Checked before each item, directories included, so the number of entries never passes
        // max_entries.
        if (walk.entries.size() >= walk.limits.max_entries) return "文件夹项目超过 25 万，无法完整核对内容；已拒绝删除。";
        const std::string child = platform::join_path(folder, name);
        const std::string relative = platform::join_path(relative_folder, name);
        // The root's own .git is an ordinary item; one further down is
        // another repository, which a whole-folder deletion must not take.
        if (!relative_folder.empty() && platform::same_path(name, ".git"))
            return fmt::format("文件夹内还有独立的 Git 仓库 {}，已拒绝整夹删除。", child);

        // This is the first metadata read; after the item's content or subtree is handled, it is
        // compared with a second read.
        Result<ItemMetadata> first = platform::item_metadata_no_follow(child);
        if (!first) return fmt::format("无法核对文件 {}：{}", child, first.error());
        if (first->kind == FileKind::Missing) return fmt::format("检查期间文件已变化 {}，请重新发起删除。", child);
        if (is_link_like(first->kind)) return fmt::format("文件夹包含链接、重解析点或特殊文件 {}，已拒绝删除。", child);
        // What is mounted inside lives elsewhere, on another file system or,
        // through a bind mount, on this one: it is not this folder's content,
        // and the removal would stop at it half-way. A file's device alone
        // proves nothing: on an overlay file system an unchanged file reports
        // the device of the layer it comes from.
        if (first->mount_point || (first->kind == FileKind::Directory && first->identity.volume != walk.root_volume))
            return fmt::format("文件夹包含挂载点 {}，已拒绝删除。", child);

        std::optional<Fingerprint> fingerprint;
        // A directory is walked before its second read, so a change inside it during the walk
        // shows up in the comparison below.
        if (first->kind == FileKind::Directory) {
            if (std::optional<std::string> failed = scan_folder_tree(walk, child, relative, depth + 1)) return failed;
        } else {
            // `total < walk.total` catches a wrap of the 64-bit sum; directory sizes are never
            // added.
            const uint64_t total = walk.total + first->size;
            if (total < walk.total || total > walk.limits.max_bytes)
                return "文件夹总大小超过 8 GiB，无法在确认时完整核对，已拒绝删除。";
            walk.total = total;
            // Reads the file to its end, bound to the identity from the first read.
            Result<Fingerprint> read = fingerprint_file(child, first->identity);
            if (!read) return read.take_error();
            fingerprint = *read;
        }

        Result<ItemMetadata> second = platform::item_metadata_no_follow(child);
        if (!second) return fmt::format("检查期间文件已变化 {}：{}", child, second.error());
        if (second->kind == FileKind::Missing) return fmt::format("检查期间文件已变化 {}，请重新发起删除。", child);
        if (is_link_like(second->kind) || second->mount_point)
            return fmt::format("检查期间文件类型已变化 {}，已拒绝删除。", child);
        // Any difference in identity, kind, size, creation time or modification time between the
        // two reads refuses the deletion.
        if (second->identity != first->identity || second->kind != first->kind || second->size != first->size ||
            second->created_ns != first->created_ns || second->modified_ns != first->modified_ns)
            return fmt::format("检查期间文件已变化 {}，请重新发起删除。", child);

        // Each entry is pushed after its subtree, so a directory follows its own contents in
        // `entries` until the final sort.
        FolderEntry entry;
        entry.relative_path = relative;
        entry.identity = first->identity;
        entry.size = first->size;
        entry.created = time_of(first->created_ns);
        entry.modified = time_of(first->modified_ns);
        entry.is_dir = second->kind == FileKind::Directory;
        entry.read_only = second->read_only;
        entry.fingerprint = fingerprint;
        walk.entries.push_back(std::move(entry));
    }
    return std::nullopt;
}

bool plain_folder(const ItemMetadata& item) { return item.kind == FileKind::Directory; }

}  // namespace

// Works on local copies and stores them back, so a file fed in blocks of any size gives the same
// digest as one call over all its bytes. h1 is 64-bit FNV-1a; h2 rotates by 7, xors in the byte
// and multiplies.
void FingerprintState::update(std::string_view bytes) {
    uint64_t h1 = fnv;
    uint64_t h2 = rotate;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        h1 = (h1 ^ b) * 0x100000001b3ULL;
        h2 = (std::rotl(h2, 7) ^ b) * 0x9ddfea08eb382d69ULL;
    }
    fnv = h1;
    rotate = h2;
}

// A missing item is a failure too, not an identity.
Result<platform::FileIdentity> file_identity(std::string_view path) {
    Result<ItemMetadata> item = platform::item_metadata_no_follow(path);
    if (!item) return Failure{fmt::format("无法核对文件身份 {}：{}", path, item.error())};
    if (item->kind == FileKind::Missing)
        return Failure{fmt::format("无法核对文件身份 {}：{}", path, platform::not_found_message())};
    return item->identity;
}

// Compares the open handle's identity with `seen`, so the bytes read belong to the item the walk
// looked at, not to one put in its place under the same name.
Result<Fingerprint> fingerprint_file(std::string_view path, const platform::FileIdentity& seen) {
    Result<platform::FileReader> file = platform::open_regular_file(path);
    if (!file) return Failure{fmt::format("无法读取待删除文件 {}：{}", path, file.error())};
    Result<platform::FileIdentity> identity = file->identity();
    if (!identity) return Failure{fmt::format("无法核对文件句柄身份：{}", identity.error())};
    if (*identity != seen) return Failure{fmt::format("读取期间文件身份已变化 {}，已拒绝删除。", path)};
    // One buffer for every file of the scan: no allocation per file.
    char buffer[65536];
    FingerprintState state;
    // Reads until a read returns 0 bytes; any failed read refuses.
    for (;;) {
        Result<size_t> got = file->read(buffer, sizeof buffer);
        if (!got) return Failure{fmt::format("无法读取待删除文件 {}：{}", path, got.error())};
        if (*got == 0) break;
        state.update(std::string_view(buffer, *got));
    }
    return state.digest();
}

// Equal paths give false, and a path that is a component prefix of the other sorts first. For
// example, "a/b" sorts before "a/b/c", and also before "a.b", because "a" is less than "a.b",
// whereas a plain string compare puts '.' before '/'.
bool path_less(std::string_view a, std::string_view b) {
    size_t pa = 0;
    size_t pb = 0;
    for (;;) {
        const std::string_view ca = next_component(a, pa);
        const std::string_view cb = next_component(b, pb);
        if (ca.empty() || cb.empty()) return ca.empty() && !cb.empty();
        if (ca != cb) return ca < cb;
    }
}

// Refuses a root that is not a directory, a link to one included, since the metadata is read
// without following.
Result<FolderScan> scan_delete_folder(std::string_view folder, const ScanLimits& limits) {
    const std::string root(folder);
    Result<ItemMetadata> first = platform::item_metadata_no_follow(root);
    if (!first) return Failure{fmt::format("无法核对待删除文件夹：{}", first.error())};
    if (!plain_folder(*first)) return Failure{"待删除路径已不是普通文件夹，已拒绝删除。"};

    // The root's volume is the reference for the mount test of every directory below it.
    Walk walk{limits, first->identity.volume, {}, 0};
    if (std::optional<std::string> failed = scan_folder_tree(walk, root, std::string(), 0)) return Failure{*failed};
    // The sort puts each directory before its contents, so "a" comes before "a/x".
    std::sort(walk.entries.begin(), walk.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return path_less(a.relative_path, b.relative_path); });

    // Adding, removing or renaming an item directly in the folder moves its
    // last-write time; every folder below was held to the same in the walk.
    Result<ItemMetadata> second = platform::item_metadata_no_follow(root);
    if (!second) return Failure{fmt::format("检查期间待删除文件夹已变化：{}", second.error())};
    if (!plain_folder(*second) || second->identity != first->identity || second->created_ns != first->created_ns ||
        second->modified_ns != first->modified_ns)
        return Failure{"检查期间待删除文件夹已变化，请重新发起删除。"};

    FolderScan scan;
    scan.identity = first->identity;
    scan.byte_total = walk.total;
    // Counts files only; directories are entries but are left out of file_count.
    scan.file_count = static_cast<uint64_t>(
        std::count_if(walk.entries.begin(), walk.entries.end(), [](const FolderEntry& e) { return !e.is_dir; }));
    scan.entries = std::move(walk.entries);
    return scan;
}

}  // namespace tovik
