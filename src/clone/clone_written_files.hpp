#pragma once
// Whether a file a stopped clone's checkout may have written still holds
// exactly what the checkout wrote there, byte for byte: the blob through the
// conversions git applies on checkout (filters, ident, line ends, encodings)
// under the attributes of the clone's HEAD, or for a link entry the link
// itself. git tells nothing of the sort without the sizes and times its own
// index keeps, and the clone's index is written only once its checkout is
// done, so the bytes git would write are compared with the ones that stand
// there.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.hpp"
#include "platform/held_folder.hpp"

namespace tovik {

// The folders of the clone's HEAD under the clone's own folder, each opened
// from the one holding it without following a link, so nothing is ever
// reached through a link, one put in a folder's place meanwhile included.
// Only the folders on the way to the one asked for are held at a time; one
// opened again must still be the folder first found there.
class CloneFolders {
public:
    struct Place {
        size_t parent = 0;  // index of the folder holding it
        std::string name;   // its name there
    };

    // `places[0]` stands for `root` itself; every other place comes after
    // the one holding it.
    CloneFolders(platform::HeldFolder root, std::vector<Place> places);

    // The folder `index`; none when it, or one above it, is no real folder
    // (any more), or is not the folder found there first.
    const platform::HeldFolder* at(size_t index);

    // Lets go of every folder but the root, so the next look at one opens
    // it afresh: a folder held since may have been moved out meanwhile.
    void let_go() { chain_.resize(1); }

    const platform::HeldFolder& root() const { return chain_.front().second; }
    const Place& place(size_t index) const { return places_[index]; }
    size_t size() const { return places_.size(); }

private:
    std::vector<Place> places_;
    std::vector<std::optional<platform::FileIdentity>> seen_;
    std::vector<std::pair<size_t, platform::HeldFolder>> chain_;  // the root first
};

// One entry of the clone's HEAD and what stood at its path.
struct WrittenFileCheck {
    size_t folder = 0;           // the CloneFolders index of the folder holding it
    std::string name;            // its name there
    std::string git_path;        // as git lists it, '/'-separated
    std::string blob;            // the id of its blob
    bool link = false;           // a symbolic link's entry (mode 120000)
    platform::EntryState found;  // what stood there when looked at
};

// One `.gitattributes` file of the clone's HEAD (a regular file's entry).
struct HeadAttributesFile {
    std::string git_path;  // as git lists it, '/'-separated
    std::string blob;
};

enum class WrittenState {
    Same,       // exactly what the checkout writes there
    Differs,    // anything else, or changed since it was looked at
    Unchecked,  // git cannot be asked about its path
};

// For each check, whether what stands at its place is exactly what the
// checkout writes there: for a file entry a regular file with the bytes git
// makes of the blob for that path, under the attributes of `attributes`,
// $GIT_DIR/info/attributes and the user's; for a link entry a link whose
// target is the blob (a Windows link may hold it with '\\' separators), or,
// where the repository has git write links as plain files (core.symlinks
// false), a regular file holding the blob. Files are read through `folders`
// without following links, and one that is not `found` when it is read, or
// that changed so shortly before it was read that a later change could
// leave its times as they are, counts as different. Each git run is bounded
// by `timeout_secs`; none when one could not finish or failed. Scratch
// files are made inside `git_dir` and left there.
std::optional<std::vector<WrittenState>> files_as_written(const std::string& git_dir,
                                                          const std::vector<WrittenFileCheck>& checks,
                                                          const std::vector<HeadAttributesFile>& attributes,
                                                          CloneFolders& folders, uint64_t timeout_secs);

}  // namespace tovik
