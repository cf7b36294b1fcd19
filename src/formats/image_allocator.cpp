#include "formats/image_allocator.h"

#include <sys/mman.h>

#include <new>

namespace qk {
namespace {

constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kLargeRequest = size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUseHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUseHeapOnly = true;
#else
constexpr bool kUseHeapOnly = false;
#endif
#else
constexpr bool kUseHeapOnly = false;
#endif

bool FromLargePages(size_t bytes) { return !kUseHeapOnly && bytes >= kLargeRequest; }

size_t LargePageSize(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

}  // namespace

void* AllocateImageMemory(size_t bytes) {
    if (!FromLargePages(bytes)) return ::operator new(bytes);
    // Map one large page more than needed, keep the part that starts on a large-page boundary
    // and give the rest back.
    const size_t size = LargePageSize(bytes);
    void* mapped = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<uintptr_t>(start);
    const size_t head = (kLargePage - address % kLargePage) % kLargePage;
    if (head > 0) ::munmap(start, head);
    ::munmap(start + head + size, kLargePage - head);
    char* memory = start + head;
    // Only advice: without large pages the memory works the same, in small pages.
    ::madvise(memory, size, MADV_HUGEPAGE);
    return memory;
}

void FreeImageMemory(void* memory, size_t bytes) noexcept {
    if (!memory) return;
    if (FromLargePages(bytes)) {
        ::munmap(memory, LargePageSize(bytes));
    } else {
        ::operator delete(memory);
    }
}

}  // namespace qk
