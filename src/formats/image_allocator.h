#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qk {

// Memory for code images. A freshly allocated image of a few MiB costs one page fault per 4 KiB
// as it is first filled, and on some (virtual) machines those faults cost more than all the
// parsing of a HEX file. Requests of 1 MiB and more are therefore taken in 2 MiB pages where the
// system offers them (transparent huge pages); smaller ones, and every one in a build with
// AddressSanitizer (so overruns stay caught), come from the ordinary heap.
void* AllocateImageMemory(size_t bytes);
void FreeImageMemory(void* memory, size_t bytes) noexcept;

template <typename T>
class CImageAllocator {
public:
    using value_type = T;

    CImageAllocator() = default;
    template <typename U>
    CImageAllocator(const CImageAllocator<U>&) noexcept {}

    T* allocate(size_t count) { return static_cast<T*>(AllocateImageMemory(count * sizeof(T))); }
    void deallocate(T* memory, size_t count) noexcept {
        FreeImageMemory(memory, count * sizeof(T));
    }

    friend bool operator==(const CImageAllocator&, const CImageAllocator&) { return true; }
};

// The bytes of a code image, from offset 0.
using CodeImage = std::vector<uint8_t, CImageAllocator<uint8_t>>;

}  // namespace qk
