#pragma once
// The messages of the clone dialog's workers that the app layer drains.

#include <optional>
#include <string>
#include <vector>

namespace tovik {

// One progress line of a running clone: the phase label (with " {}%" when a
// percentage is known) and that fraction from 0 to 1.
struct CloneProgress {
    std::string text;
    std::optional<float> fraction;
};

// The remote's branches for the clone dialog's chooser (names sorted).
// `branches` are offered as they stand; a name that is not UTF-8 could not
// be shown or handed back to git as the same bytes, so it is listed apart
// (as shown, with replacement characters) and never offered.
struct RemoteBranchListing {
    std::vector<std::string> branches;
    std::vector<std::string> unusable_branches;
    std::optional<std::string> default_branch;
};

}  // namespace tovik
