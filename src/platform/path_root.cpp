/*
 * Finds where the root of a Windows path ends, with either slash counting as a separator, and
 * joins a relative name below a base folder. The join uses that root length so that ".." under an
 * extended-length root never climbs past the root.
 */
#include "platform/path_root.hpp"

#include <algorithm>

namespace tovik::platform {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_unc_word(std::string_view s) {
    return s.size() == 3 && (s[0] == 'U' || s[0] == 'u') && (s[1] == 'N' || s[1] == 'n') && (s[2] == 'C' || s[2] == 'c');
}

}  // namespace

size_t windows_root_length(std::string_view path, bool* rooted) {
    // Starts true; only the drive-relative "X:" case and the no-root case clear it.
    bool anchored = true;
    const auto piece_end = [&](size_t pos) {
        while (pos < path.size() && !is_sep(path[pos])) ++pos;
        return pos;
    };
    const auto one_sep = [&](size_t pos) { return pos < path.size() && is_sep(path[pos]) ? pos + 1 : pos; };
    size_t length = 0;
    if (path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\') {
        if (path.size() >= 6 && is_drive_letter(path[4]) && path[5] == ':') {
            length = one_sep(6);
        } else if (path.size() >= 8 && is_unc_word(path.substr(4, 3)) && is_sep(path[7])) {
            // For "\\?\UNC\srv\sh\x": piece_end(8)=11, one_sep gives 12, piece_end(12)=14, and
            // one_sep gives 15, which is the length of "\\?\UNC\srv\sh\".
            length = one_sep(piece_end(one_sep(piece_end(8))));  // server, share
        } else {
            length = one_sep(piece_end(4));
        }
    } else if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
        // For "\\srv\sh" with no trailing separator the result is 8, the whole path.
        length = one_sep(piece_end(one_sep(piece_end(2))));  // server, share
    } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
        // "C:x" gives length 2 and not rooted; "C:\x" gives 3.
        anchored = path.size() >= 3 && is_sep(path[2]);
        length = anchored ? 3 : 2;
    } else if (!path.empty() && is_sep(path[0])) {
        length = 1;
    } else {
        anchored = false;
    }
    if (rooted) *rooted = anchored;
    return length;
}

std::string join_windows_path(std::string_view base, std::string_view name) {
    if (base.empty()) return std::string(name);
    std::string out(base);
    const bool extended = base.size() >= 4 && base.substr(0, 4) == "\\\\?\\";
    // Outside an extended-length root the name is appended as written, and Windows itself resolves
    // "/", "." and "..".
    if (!extended || name.empty()) {
        if (!is_sep(out.back())) out.push_back('\\');
        out.append(name);
        return out;
    }
    const size_t root = windows_root_length(base);
    size_t pos = 0;
    // Uses <= so the piece after the last separator is still read: "a/../b" yields a, .., b.
    while (pos <= name.size()) {
        size_t next = pos;
        while (next < name.size() && !is_sep(name[next])) ++next;
        const std::string_view piece = name.substr(pos, next - pos);
        pos = next + 1;
        if (piece.empty() || piece == ".") continue;
        // With base "\\?\C:\x" (root 7), "..": the "x" is cut, giving "\\?\C:\"; a second ".."
        // finds end equal to root and changes nothing.
        if (piece == "..") {
            size_t end = out.size();
            while (end > root && is_sep(out[end - 1])) --end;
            while (end > root && !is_sep(out[end - 1])) --end;
            out.resize(std::max(end, root));
            continue;
        }
        if (!out.empty() && !is_sep(out.back())) out.push_back('\\');
        out.append(piece);
    }
    // name is not empty here (checked above); a trailing separator in name is kept in the result.
    if (is_sep(name.back()) && !is_sep(out.back())) out.push_back('\\');
    return out;
}

}  // namespace tovik::platform
