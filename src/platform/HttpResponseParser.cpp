#include "platform/HttpResponseParser.h"

#include "platform/HttpText.h"

#include <algorithm>

namespace ruvia::platform {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view v) {
    while (!v.empty() && is_space(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && is_space(v.back()))
        v.remove_suffix(1);
    return v;
}

std::optional<std::uint64_t> decimal(std::string_view v) {
    if (v.empty() || v.size() > 19)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A chunk-size line without its line end: hexadecimal digits, then extensions (ignored).
std::optional<std::uint64_t> chunk_size(std::string_view line) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i < line.size() && hex_digit(line[i]) >= 0; ++i) {
        if (n > (UINT64_MAX >> 4))
            return std::nullopt;
        n = (n << 4) | static_cast<std::uint64_t>(hex_digit(line[i]));
    }
    if (i == 0)
        return std::nullopt;
    const std::string_view rest = trim(line.substr(i));
    if (!rest.empty() && rest.front() != ';')
        return std::nullopt;
    return n;
}

// A field line may not carry what ends a line elsewhere or ends a string.
bool plain_line(std::string_view line) {
    return line.find('\r') == std::string_view::npos && line.find('\0') == std::string_view::npos;
}

std::string without_line_end(std::string whole) {
    whole.pop_back();
    if (!whole.empty() && whole.back() == '\r')
        whole.pop_back();
    return whole;
}

} // namespace

HttpResponseParser::HttpResponseParser(std::size_t max_head_bytes, std::size_t max_head_fields)
    : max_head_bytes_(max_head_bytes), max_head_fields_(max_head_fields) {}

bool HttpResponseParser::head_started() const {
    return head_seen_ &&
           (stage_ == Stage::Status || stage_ == Stage::Fields || stage_ == Stage::Trailers);
}

bool HttpResponseParser::end_of_input() const {
    return stage_ == Stage::Done || (stage_ == Stage::Body && !length_);
}

HttpResponseParser::Event HttpResponseParser::fail(std::string text) {
    stage_ = Stage::Failed;
    error_ = std::move(text);
    return Event::Error;
}

/// The stage's next line once it is whole, without its line end, in line; otherwise the event
/// that ends this feed: more bytes are needed, or the line broke its bound. The head's lines (and
/// the trailers) count against the head's bound; a chunk-size line is bounded on its own, and
/// neither is body bytes.
std::optional<HttpResponseParser::Event> HttpResponseParser::next_line(std::string_view& data,
                                                                       std::string& line) {
    if (data.empty())
        return Event::NeedMore;
    const std::size_t end = data.find('\n');
    const std::size_t take = end == std::string_view::npos ? data.size() : end + 1;
    if (stage_ == Stage::ChunkSize || stage_ == Stage::ChunkEnd) {
        if (line_.size() + take > kMaxChunkLineBytes)
            return fail("the answer has a chunk-size line longer than " +
                        std::to_string(kMaxChunkLineBytes) + " bytes");
    } else {
        head_bytes_ += take;
        head_seen_ = true;
        if (head_bytes_ > max_head_bytes_)
            return fail("the answer's head is larger than " + byte_size_text(max_head_bytes_));
    }
    line_.append(data.substr(0, take));
    data.remove_prefix(take);
    if (end == std::string_view::npos)
        return Event::NeedMore;
    line = without_line_end(std::exchange(line_, {}));
    return std::nullopt;
}

bool HttpResponseParser::read_status_line(const std::string& line) {
    // "HTTP/1.x NNN reason"
    const bool digits =
        line.size() >= 12 && std::all_of(line.begin() + 9, line.begin() + 12,
                                         [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ' ||
        (line.size() > 12 && line[12] != ' ') || line[9] == '0') {
        fail("the answer is not an HTTP/1.1 answer");
        return false;
    }
    status_ = std::stoi(line.substr(9, 3));
    fields_.clear();
    return true;
}

bool HttpResponseParser::read_field_line(const std::string& line) {
    if (!plain_line(line)) {
        fail("the answer's head has a malformed field");
        return false;
    }
    if (is_space(line.front()) && !fields_.empty()) {
        // An obsolete folded line continues the previous field.
        std::string& value = fields_.back().second;
        value = std::string(trim(value + ' ' + std::string(trim(line))));
        return true;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || !http_token(std::string_view(line).substr(0, colon))) {
        fail("the answer's head has a malformed field");
        return false;
    }
    if (fields_.size() >= max_head_fields_) {
        fail("the answer's head has more than " + std::to_string(max_head_fields_) + " fields");
        return false;
    }
    fields_.emplace_back(line.substr(0, colon), trim(std::string_view(line).substr(colon + 1)));
    return true;
}

/// The final answer's head is whole: the body's framing follows from its fields.
HttpResponseParser::Event HttpResponseParser::head_complete() {
    // Transfer codings as one list over every Transfer-Encoding field; only the last counts.
    bool coded = false;
    std::string_view last_coding;
    std::optional<std::uint64_t> length;
    bool not_a_number = false;
    bool disagree = false;
    for (const auto& [name, value] : fields_) {
        if (http_name_is(name, "Transfer-Encoding")) {
            coded = true;
            std::string_view rest = value;
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                if (auto item = trim(rest.substr(0, comma)); !item.empty())
                    last_coding = item;
                rest =
                    comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
        } else if (http_name_is(name, "Content-Length")) {
            const auto n = decimal(value);
            not_a_number = not_a_number || !n;
            disagree = disagree || (n && length && *length != *n);
            length = n ? n : length;
        }
    }
    chunked_ = coded && http_name_is(last_coding, "chunked");
    // Transfer-Encoding, when present, frames the body instead of Content-Length; a coding
    // other than chunked last leaves the body to end with the connection.
    if (!coded && not_a_number)
        return fail("the answer's Content-Length is not a number");
    if (!coded && disagree)
        return fail("the answer's Content-Length fields disagree");
    length_ = coded ? std::nullopt : length;
    left_ = length_.value_or(0);
    const bool no_body = status_ == 204 || status_ == 304 || (length_ && *length_ == 0);
    stage_ = no_body ? Stage::Done : chunked_ ? Stage::ChunkSize : Stage::Body;
    return Event::Head;
}

HttpResponseParser::Event HttpResponseParser::feed(std::string_view& data) {
    body_ = {};
    for (;;) {
        switch (stage_) {
        case Stage::Done:
            return Event::Done;
        case Stage::Failed:
            return Event::Error;
        case Stage::Status:
        case Stage::Fields: {
            std::string line;
            if (const auto stop = next_line(data, line))
                return *stop;
            if (stage_ == Stage::Status) {
                if (!read_status_line(line))
                    return Event::Error;
                stage_ = Stage::Fields;
            } else if (!line.empty()) {
                if (!read_field_line(line))
                    return Event::Error;
            } else if (status_ < 200) {
                // An interim answer (100 Continue, 103 Early Hints): the real one follows, and
                // its head shares the bound.
                stage_ = Stage::Status;
            } else {
                return head_complete();
            }
            break;
        }
        case Stage::Body:
        case Stage::ChunkData: {
            if (data.empty())
                return Event::NeedMore;
            const bool counted = length_ || stage_ == Stage::ChunkData;
            const std::size_t take =
                counted ? static_cast<std::size_t>(std::min<std::uint64_t>(left_, data.size()))
                        : data.size();
            body_ = data.substr(0, take);
            data.remove_prefix(take);
            if (counted) {
                left_ -= take;
                if (left_ == 0)
                    stage_ = stage_ == Stage::ChunkData ? Stage::ChunkEnd : Stage::Done;
            }
            return Event::Body;
        }
        case Stage::ChunkSize: {
            std::string line;
            if (const auto stop = next_line(data, line))
                return *stop;
            const auto size = chunk_size(line);
            if (!size)
                return fail("the answer has a malformed chunk size");
            left_ = *size;
            // Trailers, after the last chunk, count against the head's bound.
            stage_ = *size == 0 ? Stage::Trailers : Stage::ChunkData;
            break;
        }
        case Stage::ChunkEnd: {
            std::string line;
            if (const auto stop = next_line(data, line))
                return *stop;
            if (!line.empty())
                return fail("the answer has a malformed chunk");
            stage_ = Stage::ChunkSize;
            break;
        }
        case Stage::Trailers: {
            std::string line;
            if (const auto stop = next_line(data, line))
                return *stop;
            if (line.empty())
                stage_ = Stage::Done;
            break;
        }
        }
    }
}

} // namespace ruvia::platform
