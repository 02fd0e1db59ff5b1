// Byte buffers of the text writers and the text reader, kept from one call
// to the next: a call of writeText or readText on a large register needs a
// few hundred kilobytes per thread, and allocating them anew each time would
// cost page faults (and, for zero-filled containers, a pass over them) on
// every call. The buffers are neither zeroed nor shared: each call takes its
// own and gives them back when it ends.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace qreg::detail {

class ReusedBuffers {
  public:
    /// `count` buffers of at least `bytes` bytes each, their contents
    /// undefined.
    ReusedBuffers(std::size_t count, std::size_t bytes) : bytes_(bytes) {
        std::lock_guard<std::mutex> lock(cacheMutex());
        std::vector<Buffer>& cache = kept();
        for (std::size_t k = 0; k < count; ++k) {
            // The last kept buffer that is large enough, or a new one.
            auto fits = cache.end();
            for (auto it = cache.begin(); it != cache.end(); ++it) {
                if (it->bytes >= bytes) fits = it;
            }
            if (fits != cache.end()) {
                buffers_.push_back(std::move(*fits));
                cache.erase(fits);
            } else {
                buffers_.push_back(Buffer{std::unique_ptr<char[]>(new char[bytes]), bytes});
            }
        }
    }

    ~ReusedBuffers() {
        std::lock_guard<std::mutex> lock(cacheMutex());
        std::vector<Buffer>& cache = kept();
        for (Buffer& buffer : buffers_) {
            if (cache.size() < maxKept && buffer.bytes <= maxKeptBytes)
                cache.push_back(std::move(buffer));
        }
    }

    ReusedBuffers(const ReusedBuffers&) = delete;
    ReusedBuffers& operator=(const ReusedBuffers&) = delete;

    char* operator[](std::size_t k) const { return buffers_[k].data.get(); }
    std::size_t bytes() const { return bytes_; }

  private:
    struct Buffer {
        std::unique_ptr<char[]> data;
        std::size_t bytes;
    };

    /// At most 64 buffers of at most 4 MiB are kept.
    static constexpr std::size_t maxKept = 64;
    static constexpr std::size_t maxKeptBytes = std::size_t{4} << 20;

    static std::mutex& cacheMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Buffer>& kept() {
        static std::vector<Buffer> buffers;
        return buffers;
    }

    std::size_t bytes_;
    std::vector<Buffer> buffers_;
};

}  // namespace qreg::detail
