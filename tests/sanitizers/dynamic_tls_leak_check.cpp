// The leak check at exit with a run-time module's thread-local block at an
// address the sanitizer runtime of g++ 12 misreads: a block 16 bytes past a
// page boundary is taken for one that an old C library allocated behind a
// header of its own, and the header read there (in truth the allocator's
// chunk header) gives a start and a size that are nonsense. Tracking such
// blocks, the leak check scans that range at exit and its tracer faults
// ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal
// error"): a program that passed its checks fails. The GL driver's modules
// have blocks like this; where they land is chance, so a window test failed
// now and then. The asan test preset turns the tracking off
// (intercept_tls_get_addr=0): the blocks are heap chunks like any other,
// reached through the thread's own list of them, so the leak check still
// scans what they hold.
//
// Here the block is put at such an address on purpose: chunks of its size
// are handed out in rising order, so chunks are taken until the next one is
// 16 bytes past a page boundary, and then the thread touches the module's
// block for the first time. Exit code 0 only when the block landed there and
// the leak check at exit ran through.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kMisreadOffset = 16;  // the old header's size
constexpr uintptr_t kChunk = 64;          // the chunk a 40-byte block takes
constexpr size_t kBlockBytes = 40;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE.so\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "FAIL: %s\n", dlerror());
        return 1;
    }
    auto* block_of_this_thread = reinterpret_cast<void* (*)()>(dlsym(module, "thread_local_block"));
    if (!block_of_this_thread) {
        std::fprintf(stderr, "FAIL: %s\n", dlerror());
        return 1;
    }

    std::vector<void*> taken;
    taken.reserve(2 * kPage / kChunk + 2);
    uintptr_t last = 0;
    for (size_t i = 0; i < 2 * kPage / kChunk + 2; ++i) {
        void* chunk = std::malloc(kBlockBytes);
        taken.push_back(chunk);
        const auto at = reinterpret_cast<uintptr_t>(chunk);
        const bool in_a_run = last != 0 && at - last == kChunk;
        last = at;
        if (in_a_run && (at + kChunk) % kPage == kMisreadOffset) break;
    }
    const auto block = reinterpret_cast<uintptr_t>(block_of_this_thread());
    for (void* chunk : taken) std::free(chunk);
    if (block % kPage != kMisreadOffset) {
        std::fprintf(stderr, "FAIL: the thread-local block is at %#lx, not %lu bytes past a page boundary\n",
                     static_cast<unsigned long>(block), static_cast<unsigned long>(kMisreadOffset));
        return 1;
    }
    std::printf("thread-local block at %#lx; the leak check runs at exit\n", static_cast<unsigned long>(block));
    return 0;
}
