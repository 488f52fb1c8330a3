#pragma once
// A small repository for the rollback tests: main with three commits, the
// first of them the usual target.

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::test {

inline std::string trimmed(const std::string& text) { return std::string(trim(text)); }

inline std::string upper_hex(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

struct RollbackRepo {
    RollbackRepo() {
        init_repo(repo);
        write_file(repo / "a.txt", "one\n");
        commit_all(repo, "first");
        first = id("HEAD");
        write_file(repo / "a.txt", "two\n");
        write_file(repo / "src" / "b.txt", "b\n");
        commit_all(repo, "second");
        write_file(repo / "a.txt", "three\n");
        commit_all(repo, "third");
        head = id("HEAD");
    }

    std::string path() const { return repo.string(); }
    std::string git(const std::vector<std::string>& args) const { return test::git(repo, args); }
    std::string id(const std::string& rev) const { return trimmed(git({"rev-parse", rev})); }
    // Everything a refusal must leave alone that git can show.
    std::string refs_and_status() const {
        return git({"for-each-ref"}) + "--\n" + git({"status", "--porcelain", "--untracked-files=all"}) + "--\n" +
               read_file(repo / ".git" / "HEAD");
    }

    TempDir dir{"tovik-rollback"};
    fs::path repo = dir.path() / "repo";
    std::string first;
    std::string head;
};

}  // namespace tovik::test
