#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace korvat {

// An immutable byte string whose copies share one buffer. A reply line is held by up to five
// history lists, the merged list and the table at the same time; copying it must not copy its
// bytes. Used on the main thread only, so the count needs no atomics.
class SharedText {
public:
    SharedText() noexcept = default;
    explicit SharedText(std::string_view bytes);
    // head, separator and tail in one buffer, as a reply line is built from its parts.
    SharedText(std::string_view head, char separator, std::string_view tail);
    SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
    SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedText& operator=(const SharedText& other) noexcept;
    SharedText& operator=(SharedText&& other) noexcept;
    ~SharedText() { release(); }

    std::string_view view() const noexcept {
        return block_ ? std::string_view(block_->bytes, block_->size) : std::string_view();
    }
    std::size_t size() const noexcept { return block_ ? block_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    bool sharesBufferWith(const SharedText& other) const noexcept {
        return block_ && block_ == other.block_;
    }

private:
    struct Block {
        std::uint32_t references;
        std::uint32_t size;
        char bytes[1];
    };

    void retain() noexcept {
        if (block_) ++block_->references;
    }
    void release() noexcept;
    char* allocate(std::size_t size);

    Block* block_ = nullptr;
};

}  // namespace korvat
