#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvat::web {

// The part of a page made once per refresh, as it is and compressed, never changed after: the
// server's threads share it while the next one is made. Compressing it here once, rather than
// at every scrape, leaves a scrape only the short tail to compress (Gzipped).
class PageSnapshot {
public:
    explicit PageSnapshot(std::string text = {});

    const std::string& text() const noexcept { return text_; }
    // The text as deflate blocks ending at a byte boundary, none of them marked last, so that
    // more blocks may follow.
    const std::string& deflated() const noexcept { return deflated_; }
    std::uint32_t crc() const noexcept { return crc_; }

private:
    std::string text_;
    std::string deflated_;
    std::uint32_t crc_;
};

// The page as one gzip member in three parts: GzipHeader(), the snapshot's deflated(), then
// what GzipTail gives - the tail's blocks, the last one marked so, and the checksum and length
// of the whole text (snapshot and tail).
std::string_view GzipHeader();
std::string GzipTail(const PageSnapshot& snapshot, std::string_view tail);

}  // namespace korvat::web
