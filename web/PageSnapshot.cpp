/*
 * Builds the pieces of a gzip member whose first part is compressed once and reused. The
 * constructor deflates the text with a sync flush, which leaves the stream open at a byte
 * boundary, and takes its checksum. GzipTail then deflates the tail as a separate stream that ends
 * the member, and joins the two checksums without reading the snapshot's text again.
 */
#include "web/PageSnapshot.h"

#include <zlib.h>

#include <new>

namespace korvat::web {

namespace {

// Raw deflate (no zlib or gzip wrapper of its own): the gzip member is put together by hand.
std::string Deflate(std::string_view text, int flush) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    // deflate is called once, with no loop to grow the output, so the spare bytes leave room for
    // the empty block a sync flush appends.
    std::string out(deflateBound(&stream, text.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, flush);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    // A sync flush that succeeds gives Z_OK, a finish Z_STREAM_END.
    if (result != Z_OK && result != Z_STREAM_END) throw std::bad_alloc();
    return out;
}

std::uint32_t Crc(std::string_view text) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

void AppendLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

// The members after text_ read it, not the moved-from parameter, so it must stay declared first.
PageSnapshot::PageSnapshot(std::string text)
    : text_(std::move(text)), deflated_(Deflate(text_, Z_SYNC_FLUSH)), crc_(Crc(text_)) {}

std::string_view GzipHeader() {
    // Deflate, no name or time, from Unix.
    static constexpr char kHeader[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    return {kHeader, sizeof kHeader};
}

std::string GzipTail(const PageSnapshot& snapshot, std::string_view tail) {
    std::string out = Deflate(tail, Z_FINISH);
    AppendLittleEndian(out, static_cast<std::uint32_t>(crc32_combine(
                                snapshot.crc(), Crc(tail), static_cast<z_off_t>(tail.size()))));
    // Gzip keeps the length modulo 2^32: 100 bytes and a tail of 20 give 120, written 78 00 00 00
    // in hex.
    AppendLittleEndian(out, static_cast<std::uint32_t>(snapshot.text().size() + tail.size()));
    return out;
}

}  // namespace korvat::web
