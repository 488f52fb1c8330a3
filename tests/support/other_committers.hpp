#pragma once
// A user's own ways of naming somebody for the commits git makes, which a
// commit made as a chosen identity must not take: author.* and committer.*
// in the configuration (a work address kept in ~/.gitconfig), or
// GIT_AUTHOR_* and GIT_COMMITTER_* exported by the shell the program was
// started from. git ranks both above `-c user.name=… -c user.email=…`.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::test {

enum class OtherPeopleSource { Configuration, Environment };

inline constexpr OtherPeopleSource kOtherPeopleSources[] = {OtherPeopleSource::Configuration,
                                                            OtherPeopleSource::Environment};

inline const char* other_people_source_name(OtherPeopleSource source) {
    return source == OtherPeopleSource::Configuration ? "configuration" : "environment";
}

inline constexpr const char* kOtherAuthorName = "Work Author";
inline constexpr const char* kOtherAuthorEmail = "work@corp.example";
inline constexpr const char* kOtherCommitterName = "CI Committer";
inline constexpr const char* kOtherCommitterEmail = "ci@corp.example";

// The "author …" and "committer …" lines of a commit object, without their
// time stamps.
inline std::string commit_people(const fs::path& repo, const std::string& rev) {
    std::string people;
    // The text outlives the loop: the views split_lines returns point into it.
    const std::string object = git(repo, {"cat-file", "commit", rev});
    for (std::string_view line : split_lines(object)) {
        if (line.empty()) break;
        if (!starts_with(line, "author ") && !starts_with(line, "committer ")) continue;
        const size_t mail_end = line.rfind('>');
        people += std::string(line.substr(0, mail_end + 1)) + "\n";
    }
    return people;
}

inline std::string people_lines(const std::string& author, const std::string& committer) {
    return "author " + author + "\ncommitter " + committer + "\n";
}

// Puts the other people in place for one scope: in the repository's own
// configuration, or in this process's environment (given back afterwards).
// Proves with plain git that a commit handed `-c user.name/email` now
// records them.
class OtherCommitPeople {
public:
    OtherCommitPeople(const fs::path& repo, OtherPeopleSource source) {
        if (source == OtherPeopleSource::Configuration) {
            git(repo, {"config", "author.name", kOtherAuthorName});
            git(repo, {"config", "author.email", kOtherAuthorEmail});
            git(repo, {"config", "committer.name", kOtherCommitterName});
            git(repo, {"config", "committer.email", kOtherCommitterEmail});
        } else {
            env_.push_back(std::make_unique<ScopedEnv>("GIT_AUTHOR_NAME", kOtherAuthorName));
            env_.push_back(std::make_unique<ScopedEnv>("GIT_AUTHOR_EMAIL", kOtherAuthorEmail));
            env_.push_back(std::make_unique<ScopedEnv>("GIT_COMMITTER_NAME", kOtherCommitterName));
            env_.push_back(std::make_unique<ScopedEnv>("GIT_COMMITTER_EMAIL", kOtherCommitterEmail));
        }
        // An object of its own, which no ref names.
        const std::string tree = std::string(trim(git(repo, {"write-tree"})));
        const std::string proof =
            std::string(trim(git(repo, {"-c", "user.name=Chosen", "-c", "user.email=chosen@example.com", "commit-tree",
                                        tree, "-m", "proof"})));
        EXPECT_EQ(commit_people(repo, proof),
                  people_lines(fmt::format("{} <{}>", kOtherAuthorName, kOtherAuthorEmail),
                               fmt::format("{} <{}>", kOtherCommitterName, kOtherCommitterEmail)))
            << other_people_source_name(source);
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace tovik::test
