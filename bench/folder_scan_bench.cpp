// The inventory of a folder before its deletion: every item read twice and
// every byte fingerprinted. Two folders — 250,000 small files, and one file
// of 4 GiB — each timed against what a user would run on the same folder as
// floors: `find -type f | wc -l` (walking the names alone) and `cat` of
// every file to /dev/null (reading the bytes once).
//
//   tovik_folder_scan_bench [WORK_FOLDER]
//
// The folders are made once in WORK_FOLDER (default /tmp/tovik-scan-bench)
// and kept for later runs. The 4 GiB file is sparse, so both the scan and
// cat read it from memory; the figure is the cost of the digest, not of the
// disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "folder_delete/folder_scan.hpp"

namespace fs = std::filesystem;
using namespace tovik;

namespace {

double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// 250,000 files directly in one folder: exactly the inventory's limit.
void make_small_files(const fs::path& root) {
    if (fs::exists(root / "done")) return;
    fs::remove_all(root);
    fs::create_directories(root / "tree");
    for (int f = 0; f < 250000; ++f) {
        const std::string path = (root / "tree" / fmt::format("f{:06}.txt", f)).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string text = fmt::format("file {}\n", f);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(1);
        ::close(fd);
    }
    shell(fmt::format("touch '{}'", (root / "done").string()));
}

void make_big_file(const fs::path& root) {
    if (fs::exists(root / "done")) return;
    fs::remove_all(root);
    fs::create_directories(root / "tree");
    shell(fmt::format("truncate -s 4G '{}'", (root / "tree" / "big.bin").string()));
    shell(fmt::format("touch '{}'", (root / "done").string()));
}

void measure(const char* name, const fs::path& tree) {
    const std::string q = "'" + tree.string() + "'";
    // Warm the caches the same way for every contender.
    shell("find " + q + " -type f -print0 | xargs -0 cat > /dev/null");
    uint64_t entries = 0;
    const double scan = seconds([&] {
        Result<FolderScan> got = scan_delete_folder(tree.string());
        if (!got) {
            std::fprintf(stderr, "scan failed: %s\n", got.error().c_str());
            std::exit(1);
        }
        entries = got->entries.size();
    });
    const double find = seconds([&] { shell("find " + q + " -type f | wc -l > /dev/null"); });
    const double cat = seconds([&] { shell("find " + q + " -type f -print0 | xargs -0 cat > /dev/null"); });
    std::printf("%-22s %7llu entries  scan %7.3f s   find|wc %6.3f s (x%.1f)   cat %6.3f s (x%.1f)\n", name,
                static_cast<unsigned long long>(entries), scan, find, scan / find, cat, scan / cat);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/tovik-scan-bench");
    make_small_files(work / "small");
    make_big_file(work / "big");
    measure("250,000 small files", work / "small" / "tree");
    measure("one 4 GiB file", work / "big" / "tree");
    return 0;
}
