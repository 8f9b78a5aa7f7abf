#pragma once
// Memory for frame pixel buffers.
//
// A long animation is hundreds of buffers of a few hundred KiB each. Taken from malloc, each is
// a mapping of its own whose 4 KiB pages the kernel hands out and clears one fault at a time,
// and unmaps one by one when the document goes: on a virtual machine that costs several times
// the decoding itself. The pool carves buffers out of large mappings the kernel may back with
// 2 MiB pages, reuses freed space, and gives a mapping back once nothing in it is alive.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct TPixelMemoryRelease {
    void operator()(std::uint8_t* pixels) const noexcept;
};

using TPixelMemory = std::unique_ptr<std::uint8_t[], TPixelMemoryRelease>;

// A buffer of `bytes` bytes (more than 0), aligned to 64 bytes, zero-filled when `cleared`.
// Throws std::bad_alloc when the memory cannot be had. Safe to call from any thread.
TPixelMemory AllocatePixelMemory(std::size_t bytes, bool cleared);

struct TPixelPoolStats {
    std::size_t mappedBytes = 0; // address space the pool holds
    std::size_t mappings = 0;
    std::size_t liveBuffers = 0; // pooled buffers not yet released
};

TPixelPoolStats PixelPoolStats();

// False in builds that check memory accesses: there every buffer is a heap block of its own,
// so that the checker sees overruns.
bool PixelPoolEnabled();

} // namespace platform
