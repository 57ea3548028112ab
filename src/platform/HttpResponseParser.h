#pragma once
// The answer side of the update requests' HTTP/1.1 client, over bytes only: status line,
// fields, interim answers, the body's framing (a length, chunks, or the connection's end) and
// chunk trailers. Every byte of a head, interim answers and trailers included, counts against
// one bound, and the fields of an answer against another. Sockets, timers, body limits and
// redirects are the client's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvia::platform {

class HttpResponseParser {
  public:
    enum class Event {
        NeedMore, ///< everything given was used; more bytes are needed
        Head,     ///< the final answer's head is whole: status(), fields(), length(), chunked()
        Body,     ///< body() holds the next body bytes
        Done,     ///< the answer is complete (at once after Head when it has no body)
        Error,    ///< error() says why; nothing further is read
    };

    HttpResponseParser(std::size_t max_head_bytes, std::size_t max_head_fields);

    /// Reads from the front of data and drops from it what was used, up to the next event.
    Event feed(std::string_view& data);
    /// The connection ended: true when that ends the body (an answer without length or
    /// chunks) or the answer was already complete; false when the answer was cut short.
    bool end_of_input() const;

    int status() const { return status_; }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    std::vector<std::pair<std::string, std::string>> take_fields() { return std::move(fields_); }
    /// The Content-Length that frames the body; none with chunks or until the connection ends.
    std::optional<std::uint64_t> length() const { return length_; }
    bool chunked() const { return chunked_; }
    std::string_view body() const { return body_; }
    const std::string& error() const { return error_; }
    /// A head (the answer's or the trailers after the last chunk) is being read and at least
    /// one byte of it has arrived.
    bool head_started() const;

    /// Its bound on one line of chunk size and extensions.
    static constexpr std::size_t kMaxChunkLineBytes = 4096;

  private:
    enum class Stage {
        Status,
        Fields,
        Body,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        Done,
        Failed
    };

    Event fail(std::string text);
    std::optional<Event> next_line(std::string_view& data, std::string& line);
    bool read_status_line(const std::string& line);
    bool read_field_line(const std::string& line);
    Event head_complete();

    std::size_t max_head_bytes_;
    std::size_t max_head_fields_;
    Stage stage_ = Stage::Status;
    std::string line_; // the unfinished line of a head or of a chunk size
    std::size_t head_bytes_ = 0;
    bool head_seen_ = false;
    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::optional<std::uint64_t> length_;
    bool chunked_ = false;
    std::uint64_t left_ = 0; // of the length or of the chunk
    std::string_view body_;
    std::string error_;
};

} // namespace ruvia::platform
