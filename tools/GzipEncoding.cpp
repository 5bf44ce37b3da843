/*
 * Wraps raw deflate data in a gzip header and trailer, all in one string that is sized for the
 * worst case first and cut to the real length afterwards.
 */
#include "GzipEncoding.h"

#include <cstdint>
#include <stdexcept>

#include <boost/beast/zlib.hpp>
#include <boost/crc.hpp>

namespace {

void appendLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

} // namespace

std::string gzipEncode(std::string_view bytes) {
    namespace zlib = boost::beast::zlib;
    // The length is given because the header holds zero bytes, at which a plain C string would
    // end.
    std::string out{"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10}; // magic, deflate, no flags, unknown OS
    const std::size_t headerSize = out.size();

    // Beast's deflate writes raw deflate data, which is what gzip wraps.
    zlib::deflate_stream deflater;
    // This must come before next_out is taken, as resizing may move the buffer. The upper bound
    // leaves room to finish in a single write.
    out.resize(headerSize + deflater.upper_bound(bytes.size()));
    zlib::z_params stream;
    stream.next_in = bytes.data();
    stream.avail_in = bytes.size();
    stream.next_out = out.data() + headerSize;
    stream.avail_out = out.size() - headerSize;
    boost::system::error_code error;
    deflater.write(stream, zlib::Flush::finish, error);
    // With Flush::finish, end_of_stream is the sign of success; even no error at all would mean
    // unfinished output.
    if (error != zlib::error::end_of_stream) {
        throw std::runtime_error("deflate failed: " + error.message());
    }
    out.resize(headerSize + stream.total_out);

    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    appendLittleEndian(out, crc.checksum());
    appendLittleEndian(out, static_cast<std::uint32_t>(bytes.size() & 0xFFFFFFFFu));
    return out;
}
