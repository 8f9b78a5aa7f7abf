#include "platform/PixelMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>
#include <thread>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
#define LOOPCRAFT_CHECKED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LOOPCRAFT_CHECKED_MEMORY 1
#endif
#endif

namespace platform {

namespace {

constexpr std::size_t LargePage = std::size_t{2} << 20;
constexpr std::size_t MappingBytes = std::size_t{32} << 20;
// Below a page the pool gains nothing. From there on it does: malloc's heap is faulted in 4 KiB
// at a time, and for a screen recording's many small frames that takes longer than decoding them.
constexpr std::size_t PooledFrom = std::size_t{4} << 10;
constexpr std::size_t Alignment = 64;

struct TMapping {
    std::uint8_t* base = nullptr;
    std::size_t size = 0;
    std::size_t live = 0;
    // Nothing at or past this offset was ever handed out, so it still holds the kernel's zeros.
    std::size_t untouched = 0;
    std::map<std::size_t, std::size_t> free; // offset -> length, never adjacent
    // The thread that carves buffers out of it; none once that thread has ended.
    std::thread::id owner;
};

// Sits in the Alignment bytes before the pixels it describes.
struct THeader {
    TMapping* mapping; // nullptr for a malloc block
    std::size_t offset;
    std::size_t length;
};
static_assert(sizeof(THeader) <= Alignment);

std::size_t RoundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

class TPixelPool {
public:
    std::uint8_t* Allocate(std::size_t bytes, bool cleared)
    {
        if (bytes > SIZE_MAX / 2)
            throw std::bad_alloc();
        const std::size_t length = RoundUp(bytes + Alignment, Alignment);
#ifndef LOOPCRAFT_CHECKED_MEMORY
        if (bytes >= PooledFrom)
            return AllocatePooled(length, cleared);
#endif
        void* block = cleared ? std::calloc(1, length) : std::malloc(length);
        if (block == nullptr)
            throw std::bad_alloc();
        auto* start = static_cast<std::uint8_t*>(block);
        new (start) THeader{nullptr, 0, length};
        return start + Alignment;
    }

    void Release(std::uint8_t* pixels) noexcept
    {
        std::uint8_t* start = pixels - Alignment;
        const THeader header = *reinterpret_cast<THeader*>(start);
        if (header.mapping == nullptr) {
            std::free(start);
            return;
        }
        std::lock_guard lock(FLock);
        TMapping& mapping = *header.mapping;
        AddFree(mapping, header.offset, header.length);
        if (--mapping.live == 0)
            Retire(mapping);
    }

    TPixelPoolStats Stats()
    {
        std::lock_guard lock(FLock);
        TPixelPoolStats stats;
        for (const auto& mapping : FMappings) {
            stats.mappedBytes += mapping->size;
            stats.liveBuffers += mapping->live;
        }
        stats.mappings = FMappings.size();
        return stats;
    }

private:
    std::uint8_t* AllocatePooled(std::size_t length, bool cleared)
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock lock(FLock);
        // Threads that fill buffers at the same time fault in the same large pages when their
        // buffers lie side by side, and wait for each other there; so each thread has mappings
        // of its own, and takes over those of threads that have ended.
        auto [mapping, offset] = FindFree(length, self);
        if (mapping == nullptr) {
            std::tie(mapping, offset) = FindFree(length, std::thread::id{});
            if (mapping != nullptr)
                mapping->owner = self;
        }
        if (mapping == nullptr) {
            // A buffer larger than half a mapping gets one of its own, so that it never pins
            // a mapping's worth of memory for a few neighbours.
            mapping = Map(length > MappingBytes / 2 ? RoundUp(length, LargePage) : MappingBytes, self);
            offset = 0;
        }
        ThreadOwnsMappings();
        TakeFree(*mapping, offset, length);
        ++mapping->live;
        const bool zero = offset >= mapping->untouched;
        mapping->untouched = std::max(mapping->untouched, offset + length);
        lock.unlock();

        std::uint8_t* start = mapping->base + offset;
        new (start) THeader{mapping, offset, length};
        if (cleared && !zero)
            std::memset(start + Alignment, 0, length - Alignment);
        return start + Alignment;
    }

    std::pair<TMapping*, std::size_t> FindFree(std::size_t length, std::thread::id owner)
    {
        for (auto it = FMappings.rbegin(); it != FMappings.rend(); ++it)
            if ((*it)->owner == owner)
                for (const auto& [start, size] : (*it)->free)
                    if (size >= length)
                        return {it->get(), start};
        return {nullptr, 0};
    }

    TMapping* Map(std::size_t size, std::thread::id owner)
    {
        // Aligned to a large page, so that the kernel can back the mapping with them.
        const std::size_t reserved = size + LargePage;
        void* raw = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        auto* first = static_cast<std::uint8_t*>(raw);
        auto* base = reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(first), LargePage));
        if (base > first)
            ::munmap(first, static_cast<std::size_t>(base - first));
        if (base + size < first + reserved)
            ::munmap(base + size, static_cast<std::size_t>(first + reserved - (base + size)));
        ::madvise(base, size, MADV_HUGEPAGE);
        auto mapping = std::make_unique<TMapping>();
        mapping->base = base;
        mapping->size = size;
        mapping->free.emplace(0, size);
        mapping->owner = owner;
        FMappings.push_back(std::move(mapping));
        return FMappings.back().get();
    }

    static void TakeFree(TMapping& mapping, std::size_t offset, std::size_t length)
    {
        const auto it = mapping.free.find(offset);
        const std::size_t rest = it->second - length;
        mapping.free.erase(it);
        if (rest > 0)
            mapping.free.emplace(offset + length, rest);
    }

    static void AddFree(TMapping& mapping, std::size_t offset, std::size_t length)
    {
        auto next = mapping.free.lower_bound(offset);
        if (next != mapping.free.end() && offset + length == next->first) {
            length += next->second;
            next = mapping.free.erase(next);
        }
        if (next != mapping.free.begin()) {
            const auto previous = std::prev(next);
            if (previous->first + previous->second == offset) {
                previous->second += length;
                return;
            }
        }
        mapping.free.emplace_hint(next, offset, length);
    }

    // An empty mapping goes back to the kernel, except the last standard one: a caller that
    // replaces one frame's buffer after another would otherwise map and fault it in each time.
    void Retire(TMapping& mapping)
    {
        const bool keep = mapping.size == MappingBytes &&
                          std::none_of(FMappings.begin(), FMappings.end(), [&](const auto& other) {
                              return other.get() != &mapping && other->size == MappingBytes && other->live == 0;
                          });
        if (keep)
            return;
        ::munmap(mapping.base, mapping.size);
        std::erase_if(FMappings, [&](const auto& other) { return other.get() == &mapping; });
    }

public:
    void Disown(std::thread::id owner) noexcept
    {
        std::lock_guard lock(FLock);
        for (auto& mapping : FMappings)
            if (mapping->owner == owner)
                mapping->owner = std::thread::id{};
    }

private:
    // Arranges, once per thread, for the calling thread's mappings to be handed on when it
    // ends: those it mapped and those it took over.
    static void ThreadOwnsMappings();

    std::mutex FLock;
    std::vector<std::unique_ptr<TMapping>> FMappings;
};

TPixelPool& Pool()
{
    // Never destroyed: buffers of objects that outlive main's return still come back to it.
    static auto* pool = new TPixelPool;
    return *pool;
}

struct TMappingOwnership {
    ~TMappingOwnership() { Pool().Disown(std::this_thread::get_id()); }
};

void TPixelPool::ThreadOwnsMappings()
{
    thread_local TMappingOwnership ownership;
    (void)ownership;
}

} // namespace

void TPixelMemoryRelease::operator()(std::uint8_t* pixels) const noexcept
{
    if (pixels != nullptr)
        Pool().Release(pixels);
}

TPixelMemory AllocatePixelMemory(std::size_t bytes, bool cleared)
{
    return TPixelMemory(Pool().Allocate(bytes, cleared));
}

TPixelPoolStats PixelPoolStats()
{
    return Pool().Stats();
}

bool PixelPoolEnabled()
{
#ifdef LOOPCRAFT_CHECKED_MEMORY
    return false;
#else
    return true;
#endif
}

} // namespace platform
