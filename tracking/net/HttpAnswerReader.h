#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HttpField {
    std::string name;
    std::string value;
};

// One HTTP answer as it came from the site. The status line is kept exactly as received (without its
// line end) because it is the error text of a failed request.
struct HttpAnswer {
    std::string statusLine;
    unsigned versionMajor = 0;
    unsigned versionMinor = 0;
    int status = 0;
    std::vector<HttpField> fields; // in the order received
    std::string body;              // as received: transfer coding removed, content coding kept
    bool bodyCutShort = false;     // the connection closed before the announced end of the body
    bool bodyEndedByClose = false; // the body ran up to the closing of the connection
    // The body of an answer that is not a success went past the body limit: the answer ended there,
    // with the rest of its body unread, since nothing but its status line is used.
    bool bodyDropped = false;

    // The first field of that name (case-insensitive), if any.
    std::optional<std::string_view> field(std::string_view name) const;
    // Whether any field of that name lists token (comma-separated, case-insensitive).
    bool fieldHasToken(std::string_view name, std::string_view token) const;
};

// Reads one answer from bytes fed in any pieces: status line, header block, then the body by
// Content-Length, chunked transfer coding or up to the closing of the connection. Lenient where real
// servers are sloppy (bare LF line ends, folded fields), strict where framing would become ambiguous.
class HttpAnswerReader {
public:
    // The tracking site's pages are tens of KiB; the body limit leaves room for far bigger ones while
    // keeping what a job holds of an answer (and of its lines) small.
    struct Limits {
        std::size_t maxHeaderBytes = 1 << 20; // status line, fields and chunk trailers together
        std::size_t maxBodyBytes = 4u << 20;
    };
    enum class Progress { NeedMore, Complete, Failed };

    HttpAnswerReader();
    explicit HttpAnswerReader(Limits limits);

    // Takes bytes of the stream and returns how many it used: all of them while it needs more, fewer
    // once the answer is complete (the rest belongs to whatever follows on the connection).
    std::size_t feed(std::string_view bytes);

    // The peer closed the connection: ends a body read up to the close, or cuts a body short. Before
    // the end of the header block the answer fails.
    void close();

    Progress progress() const { return progress_; }
    bool headerComplete() const { return phase_ > Phase::Header; }
    const std::string& error() const { return error_; }
    const HttpAnswer& answer() const { return answer_; }
    HttpAnswer takeAnswer() { return std::move(answer_); }

private:
    enum class Phase { StatusLine, Header, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Done };
    enum class BodyMode { None, Length, Chunked, UntilClose };

    // Collects one line; true when line_ holds a whole line (line end removed).
    bool takeLine(std::string_view bytes, std::size_t& used);
    void onStatusLine();
    void onHeaderLine();
    void onHeaderEnd();
    void onChunkSizeLine();
    // Appends bytes to the body and returns how many were used: all of them, or, when they do not fit,
    // those up to the body limit (the answer then ends or fails in bodyTooLarge).
    std::size_t takeBody(std::string_view bytes);
    // The body will not fit: an error answer ends here (its body is not used), a success fails.
    void bodyTooLarge();
    void complete();
    void fail(std::string message);

    Limits limits_;
    Progress progress_ = Progress::NeedMore;
    Phase phase_ = Phase::StatusLine;
    BodyMode bodyMode_ = BodyMode::None;
    std::uint64_t remaining_ = 0; // of the body by length, or of the current chunk
    std::size_t headerBytes_ = 0;
    std::string line_;
    bool lineComplete_ = false;
    std::string error_;
    HttpAnswer answer_;
};
