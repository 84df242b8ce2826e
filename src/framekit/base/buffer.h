#pragma once
// Immutable, shared memory blocks that hold column data. A Buffer is either
// owned heap memory (64-byte aligned, so it can be viewed by vector code,
// Eigen maps and native model libraries), a view into memory that another
// object owns (kept alive by the Buffer), or deferred: owned memory that is
// filled on first access, so that a reader can defer loading (and checking)
// a column until something uses it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace framekit {

inline constexpr size_t kBufferAlign = 64;

class Buffer {
public:
    // Uninitialised heap memory of `size` bytes, 64-byte aligned. The caller
    // fills it through mutable_data() before sharing it.
    static std::shared_ptr<Buffer> allocate(size_t size);
    // A copy of `size` bytes at `src`.
    static std::shared_ptr<Buffer> copy_of(const void* src, size_t size);
    // A view of [data, data + size) that keeps `owner` (for instance a
    // mapped file) alive.
    static std::shared_ptr<Buffer> view(std::shared_ptr<const void> owner, const void* data, size_t size);
    // `size` bytes that `fill` writes into fresh 64-byte aligned memory on
    // the first access to the data (size() alone does not count). `fill` runs
    // once; when it throws, the access throws that error, the buffer stays
    // unfilled and the next access tries again. Safe for concurrent readers.
    static std::shared_ptr<Buffer> deferred(size_t size, std::function<void(std::byte*)> fill);

    const std::byte* data() const {
        if (pending_.load(std::memory_order_acquire)) [[unlikely]]
            return fill_now();
        return data_;
    }
    std::byte* mutable_data() { return const_cast<std::byte*>(data()); }
    size_t size() const { return size_; }
    template <class T>
    const T* as() const { return reinterpret_cast<const T*>(data()); }
    template <class T>
    T* mutable_as() { return reinterpret_cast<T*>(mutable_data()); }
    template <class T>
    std::span<const T> span() const { return {as<T>(), size_ / sizeof(T)}; }
    bool is_view() const { return owner_ != nullptr; }
    // True for a deferred buffer whose data have not been filled yet.
    bool is_pending() const { return pending_.load(std::memory_order_acquire); }

    // Only the factories above make buffers (the key is theirs alone).
    struct Key {
    private:
        friend class Buffer;
        Key() = default;
    };
    explicit Buffer(Key) {}
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

private:
    const std::byte* fill_now() const;

    mutable const std::byte* data_ = nullptr;
    // What the owned memory was allocated as (data_ lies inside it).
    mutable void* raw_ = nullptr;
    size_t size_ = 0;
    std::shared_ptr<const void> owner_;
    mutable std::atomic<bool> pending_{false};
    mutable bool owns_ = false;
    // A deferred buffer's fill, in a block of its own: every other buffer
    // (a row's scoring makes hundreds) stays small enough for the
    // allocator's fast bins.
    struct Fill {
        std::mutex mutex;
        std::function<void(std::byte*)> fill;
    };
    std::unique_ptr<Fill> fill_;
};

using BufferPtr = std::shared_ptr<const Buffer>;

}  // namespace framekit
