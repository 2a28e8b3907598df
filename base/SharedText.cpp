#include "base/SharedText.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace korvat {

char* SharedText::allocate(std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    void* memory = std::malloc(offsetof(Block, bytes) + size);
    if (!memory) throw std::bad_alloc();
    block_ = static_cast<Block*>(memory);
    block_->references = 1;
    block_->size = static_cast<std::uint32_t>(size);
    return block_->bytes;
}

SharedText::SharedText(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(allocate(bytes.size()), bytes.data(), bytes.size());
}

SharedText::SharedText(std::string_view head, char separator, std::string_view tail) {
    char* out = allocate(head.size() + 1 + tail.size());
    std::memcpy(out, head.data(), head.size());
    out[head.size()] = separator;
    std::memcpy(out + head.size() + 1, tail.data(), tail.size());
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
    if (block_ != other.block_) {
        release();
        block_ = other.block_;
        retain();
    }
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
    if (this != &other) {
        release();
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

void SharedText::release() noexcept {
    if (block_ && --block_->references == 0) std::free(block_);
    block_ = nullptr;
}

}  // namespace korvat
