// A module loaded at run time with a thread-local block of its own: each
// thread's copy is allocated on the heap the first time the thread uses it.
// 40 bytes take a 64-byte chunk of AddressSanitizer's allocator, one of a
// run of such chunks laid out back to back.
thread_local char block[40] = {1};

extern "C" void* thread_local_block() { return block; }
