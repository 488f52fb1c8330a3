#pragma once
// Shared fixtures: temporary folders, real git repositories, file helpers.
// Linking this library also isolates git from the machine for the whole
// test process (temporary HOME, no system configuration).

#include <filesystem>
#include <string>
#include <vector>

namespace tovik::test {

namespace fs = std::filesystem;

// A fresh folder removed (recursively) when the object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tovik-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The temporary HOME every test process runs with.
const fs::path& test_home();

// Runs the real git in `dir`; throws std::runtime_error with git's output
// when it fails. Returns standard output.
std::string git(const fs::path& dir, const std::vector<std::string>& args);

// `git init -b main` with a local identity, ready for commits.
void init_repo(const fs::path& dir);

// Writes `content` to `dir/rel`, creating parent folders.
void write_file(const fs::path& path, const std::string& content);
std::string read_file(const fs::path& path);

// Adds every change and commits it with `message`; returns the new commit id.
std::string commit_all(const fs::path& dir, const std::string& message);

// Path of the stand-in child program of the process tests.
std::string test_child_program();

}  // namespace tovik::test
