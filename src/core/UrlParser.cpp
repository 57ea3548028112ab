/*
 * Turns URL text into a Url by running a state machine over its code points. basic_parse decodes
 * and trims the input, converts the base to a UrlRecord and hands both to a Parser. The run loop
 * passes one code point at a time to step, which calls the current state's function; that function
 * fills the record, gathers text in the shared buffer and picks the next state. Past the last code
 * point the loop passes eof, so pending text is still flushed. The first failure ends the parse;
 * otherwise from_record builds the result.
 */
#include "core/UrlParser.h"

#include "core/UrlCodePoints.h"
#include "core/UrlHost.h"
#include "core/UrlPercentEncoding.h"
#include "core/UrlRecord.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ruvia::url_detail {
namespace {

// With normalized set, only the "C:" form counts; without it "C|" does too, which end_path_segment
// later rewrites to "C:".
bool is_windows_drive_letter(std::u32string_view s, bool normalized) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}
bool is_windows_drive_letter(std::string_view s, bool normalized) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || (!normalized && s[1] == '|'));
}

// The letter must fill a whole segment: "C:", "C:/x" and "C|?q" match, while "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2), false))
        return false;
    if (s.size() == 2)
        return true;
    const char32_t c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(static_cast<unsigned char>(a[i])) !=
            to_lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The path state leaves "%" as it stands, so an encoded dot arrives here as "%2e" or "%2E" and has
// to count as a dot.
bool single_dot(std::string_view s) {
    return s == "." || ascii_iequals(s, "%2e");
}
bool double_dot(std::string_view s) {
    return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
           ascii_iequals(s, "%2e%2e");
}

/// The credentials, host and port of base, for a relative URL.
void copy_authority(UrlRecord& url, const UrlRecord& base) {
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
}

void shorten_path(UrlRecord& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_windows_drive_letter(std::string_view(url.path[0]), true))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

/// Without leading and trailing C0 controls and spaces, and without any tab or newline.
std::u32string clean_input(const std::u32string& input) {
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && input[begin] <= 0x20)
        ++begin;
    while (end > begin && input[end - 1] <= 0x20)
        --end;
    // Spaces inside the trimmed range stay for the states to handle. Tabs and line breaks vanish
    // even in the middle of a name, so a URL split over two lines is joined.
    std::u32string in;
    in.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (input[i] != 0x09 && input[i] != 0x0A && input[i] != 0x0D)
            in.push_back(input[i]);
    return in;
}

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

/// The basic URL parser's state: the input and the position in it, the record being built,
/// the current state, and the buffer and flags that several states share. Each state's
/// function handles one code point (eof past the end) and may move the position: back by
/// one to hand the same code point to the next state, forward to skip one. A state that can
/// fail returns false after fail().
struct Parser {
    Parser(std::u32string input, const UrlRecord* base_record)
        : in(std::move(input)), n(static_cast<std::ptrdiff_t>(in.size())), base(base_record) {}

    std::u32string in;
    std::ptrdiff_t n;
    // Not owned, and null without a base. basic_parse keeps the record alive until run returns.
    const UrlRecord* base;
    UrlRecord url;
    State state = State::SchemeStart;
    // Holds the scheme, authority, host, port digits or path segment in turn. A state empties it
    // before another kind of text begins; the drive letter in file_host_state is the one text
    // handed on.
    std::u32string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // Signed, because scheme_state sets it to -1 to restart and run's increment then brings it to
    // 0.
    std::ptrdiff_t p = 0;
    bool special = false; ///< whether url's scheme is special; asked at nearly every code point
    Error failure;

    Result<Url> run();
    /// Keeps the error that ends the parse; a state returns the false this gives.
    bool fail(Error error) {
        failure = std::move(error);
        return false;
    }

    // Positions outside the input give eof, so a state can look ahead at p + 1 without a bounds
    // check.
    char32_t at(std::ptrdiff_t i) const {
        return (i >= 0 && i < n) ? in[static_cast<std::size_t>(i)] : eof;
    }
    /// The input from the current code point on.
    std::u32string_view from_here() const {
        // The position can equal n at eof; the minimum keeps substr within range and gives an
        // empty view there.
        return std::u32string_view(in).substr(static_cast<std::size_t>(std::min(p, n)));
    }
    /// The input after the current code point.
    std::u32string_view remaining() const {
        return std::u32string_view(in).substr(static_cast<std::size_t>(std::min(p + 1, n)));
    }
    // The parser sets the scheme only through here, so that the cached special flag cannot fall
    // out of step with it.
    void set_scheme(std::string scheme) {
        url.scheme = std::move(scheme);
        special = url.special();
    }
    /// Hands the current code point to the next state.
    void reconsume(State next) {
        state = next;
        // Cancels the increment in run. At eof this leaves p at n - 1, so the loop does not stop
        // and the next state sees eof as well.
        --p;
    }
    /// Whether c ends an authority, a host or a port.
    bool ends_authority(char32_t c) const {
        return c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
    }
    bool start_query_or_fragment(char32_t c);

    bool step(char32_t c);
    void scheme_start_state(char32_t c);
    void scheme_state(char32_t c);
    bool no_scheme_state(char32_t c);
    void special_relative_or_authority_state(char32_t c);
    void path_or_authority_state(char32_t c);
    void relative_state(char32_t c);
    void relative_slash_state(char32_t c);
    void special_authority_slashes_state(char32_t c);
    void special_authority_ignore_slashes_state(char32_t c);
    bool authority_state(char32_t c);
    void take_credentials();
    bool host_state(char32_t c);
    bool port_state(char32_t c);
    bool take_port();
    void file_state(char32_t c);
    void file_slash_state(char32_t c);
    bool file_host_state(char32_t c);
    void path_start_state(char32_t c);
    void path_state(char32_t c);
    void end_path_segment(char32_t c);
    void opaque_path_state(char32_t c);
    void query_state(char32_t c);
    void fragment_state(char32_t c);
};

Result<Url> Parser::run() {
    for (p = 0;; ++p) {
        if (!step(at(p)))
            return failure;
        // Tested after the step, so eof is passed at least once, even for empty input. A state
        // that moved p back below n keeps the loop going.
        if (p >= n)
            break;
    }
    // The record is moved out, so a Parser can run only once.
    return from_record(std::move(url));
}

bool Parser::step(char32_t c) {
    switch (state) {
    case State::SchemeStart:
        scheme_start_state(c);
        break;
    case State::Scheme:
        scheme_state(c);
        break;
    case State::NoScheme:
        return no_scheme_state(c);
    case State::SpecialRelativeOrAuthority:
        special_relative_or_authority_state(c);
        break;
    case State::PathOrAuthority:
        path_or_authority_state(c);
        break;
    case State::Relative:
        relative_state(c);
        break;
    case State::RelativeSlash:
        relative_slash_state(c);
        break;
    case State::SpecialAuthoritySlashes:
        special_authority_slashes_state(c);
        break;
    case State::SpecialAuthorityIgnoreSlashes:
        special_authority_ignore_slashes_state(c);
        break;
    case State::Authority:
        return authority_state(c);
    case State::Host:
        return host_state(c);
    case State::Port:
        return port_state(c);
    case State::File:
        file_state(c);
        break;
    case State::FileSlash:
        file_slash_state(c);
        break;
    case State::FileHost:
        return file_host_state(c);
    case State::PathStart:
        path_start_state(c);
        break;
    case State::Path:
        path_state(c);
        break;
    case State::OpaquePath:
        opaque_path_state(c);
        break;
    case State::Query:
        query_state(c);
        break;
    case State::Fragment:
        fragment_state(c);
        break;
    }
    return true;
}

// At '?' or '#', starts an empty query or fragment; false at any other code point.
bool Parser::start_query_or_fragment(char32_t c) {
    if (c == '?') {
        // An empty query differs from none, and query_state dereferences this value. The Query
        // state is entered only here, so it is set by then.
        url.query = "";
        state = State::Query;
        return true;
    }
    if (c == '#') {
        url.fragment = "";
        state = State::Fragment;
        return true;
    }
    return false;
}

// ---- scheme ---------------------------------------------------------------------------------

void Parser::scheme_start_state(char32_t c) {
    if (is_alpha(c)) {
        buffer.push_back(to_lower(c));
        state = State::Scheme;
    } else {
        reconsume(State::NoScheme);
    }
}

void Parser::scheme_state(char32_t c) {
    if (c != eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
        buffer.push_back(to_lower(c));
        return;
    }
    if (c != ':') {
        // No scheme after all: start over from the first code point.
        buffer.clear();
        state = State::NoScheme;
        // Leaving p at -1 also keeps run from stopping when the colon was missing up to eof, as in
        // "abc".
        p = -1;
        return;
    }
    set_scheme(utf8::encode(buffer));
    buffer.clear();
    if (url.scheme == "file") {
        state = State::File;
    } else if (special && base && base->scheme == url.scheme) {
        state = State::SpecialRelativeOrAuthority;
    } else if (special) {
        state = State::SpecialAuthoritySlashes;
    } else if (at(p + 1) == '/') {
        state = State::PathOrAuthority;
        ++p;
    } else {
        url.opaque = true;
        state = State::OpaquePath;
    }
}

bool Parser::no_scheme_state(char32_t c) {
    // A base with an opaque path has no segments to resolve against, so only a fragment such as
    // "#top" can be applied to it.
    if (!base || (base->opaque && c != '#'))
        return fail(url_error("relative URL without a base"));
    if (base->opaque && c == '#') {
        set_scheme(base->scheme);
        url.opaque = true;
        url.opaque_path = base->opaque_path;
        url.query = base->query;
        url.fragment = "";
        state = State::Fragment;
    } else {
        // A file base goes to the File state, which has its own rules for drive letters and hosts.
        reconsume(base->scheme != "file" ? State::Relative : State::File);
    }
    return true;
}

// ---- relative URLs and the slashes before an authority ----------------------------------------

void Parser::special_relative_or_authority_state(char32_t c) {
    if (c == '/' && at(p + 1) == '/') {
        state = State::SpecialAuthorityIgnoreSlashes;
        ++p;
    } else {
        reconsume(State::Relative);
    }
}

void Parser::path_or_authority_state(char32_t c) {
    if (c == '/')
        state = State::Authority;
    else
        reconsume(State::Path);
}

void Parser::relative_state(char32_t c) {
    // The base is used without a null check: both ways into this state have already tested it.
    set_scheme(base->scheme);
    if (c == '/' || (special && c == '\\')) {
        state = State::RelativeSlash;
        return;
    }
    copy_authority(url, *base);
    url.path = base->path;
    url.query = base->query;
    // Empty input keeps the base's path and query, "?x" replaces the query, and "#f" keeps both
    // and sets a fragment.
    if (start_query_or_fragment(c) || c == eof)
        return;
    url.query.reset();
    // The new path replaces the base's last segment: "c" against "/a/b" leaves "a" here and ends
    // as "/a/c".
    shorten_path(url);
    reconsume(State::Path);
}

void Parser::relative_slash_state(char32_t c) {
    if (special && (c == '/' || c == '\\')) {
        state = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
        state = State::Authority;
    } else {
        copy_authority(url, *base);
        reconsume(State::Path);
    }
}

void Parser::special_authority_slashes_state(char32_t c) {
    if (c == '/' && at(p + 1) == '/') {
        state = State::SpecialAuthorityIgnoreSlashes;
        ++p;
    } else {
        // Missing slashes are tolerated for special schemes, so "http:example.org" still reaches
        // the authority when the first branch does not apply.
        reconsume(State::SpecialAuthorityIgnoreSlashes);
    }
}

void Parser::special_authority_ignore_slashes_state(char32_t c) {
    if (c != '/' && c != '\\')
        reconsume(State::Authority);
}

// ---- authority, host and port -----------------------------------------------------------------

bool Parser::authority_state(char32_t c) {
    if (c == '@') {
        take_credentials();
        return true;
    }
    if (!ends_authority(c)) {
        buffer.push_back(c);
        return true;
    }
    if (at_sign_seen && buffer.empty())
        return fail(url_error("credentials without a host"));
    // The host state reads the buffer's code points again, from the input.
    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
    buffer.clear();
    state = State::Host;
    return true;
}

/// The buffer before an "@" is the user name and password; a later "@" belongs to them too.
void Parser::take_credentials() {
    // Restores the earlier "@" in encoded form: "a@b@h" gives the user name "a%40b" and the host
    // "h".
    if (at_sign_seen)
        buffer.insert(0, U"%40");
    at_sign_seen = true;
    for (char32_t cp : buffer) {
        // Only the first colon separates user name and password; later ones are encoded as part of
        // the password. The flag outlives this call, so text before a later "@" joins the
        // password.
        if (cp == ':' && !password_token_seen) {
            password_token_seen = true;
            continue;
        }
        percent_encode(password_token_seen ? url.password : url.username, cp, EncodeSet::Userinfo);
    }
    buffer.clear();
}

bool Parser::host_state(char32_t c) {
    // A colon within brackets belongs to an IPv6 address, as in "[::1]:80", where only the last
    // one starts the port.
    const bool port_follows = c == ':' && !inside_brackets;
    if (!port_follows && !ends_authority(c)) {
        if (c == '[')
            inside_brackets = true;
        if (c == ']')
            inside_brackets = false;
        buffer.push_back(c);
        return true;
    }
    if (!port_follows)
        --p;
    if ((port_follows || special) && buffer.empty())
        return fail(url_error("empty host"));
    auto host = parse_host(buffer, !special);
    if (!host)
        return fail(host.error());
    url.host = std::move(*host);
    buffer.clear();
    state = port_follows ? State::Port : State::PathStart;
    return true;
}

bool Parser::port_state(char32_t c) {
    if (is_digit(c)) {
        buffer.push_back(c);
        return true;
    }
    if (!ends_authority(c))
        return fail(url_error("invalid port"));
    if (!buffer.empty())
        if (!take_port())
            return false;
    reconsume(State::PathStart);
    return true;
}

/// The port from the buffer's digits; the scheme's default port is left out.
bool Parser::take_port() {
    std::uint32_t port = 0;
    for (char32_t d : buffer) {
        port = port * 10 + (d - '0');
        // Checked after each digit, so port is at most 65535 before the next multiplication and
        // cannot overflow, however many digits there are. Leading zeros do no harm: "0080" is 80.
        if (port > 65535)
            return fail(url_error("invalid port"));
    }
    const auto dflt = default_port(url.scheme);
    if (dflt && *dflt == port)
        url.port.reset();
    else
        url.port = static_cast<std::uint16_t>(port);
    buffer.clear();
    return true;
}

// ---- file URLs --------------------------------------------------------------------------------

void Parser::file_state(char32_t c) {
    // Needed when the input had no scheme and a file base led here.
    set_scheme("file");
    url.host = "";
    if (c == '/' || c == '\\') {
        state = State::FileSlash;
        return;
    }
    if (!base || base->scheme != "file") {
        reconsume(State::Path);
        return;
    }
    url.host = base->host;
    url.path = base->path;
    url.query = base->query;
    if (start_query_or_fragment(c) || c == eof)
        return;
    url.query.reset();
    if (!starts_with_windows_drive_letter(from_here()))
        shorten_path(url);
    else
        url.path.clear();
    reconsume(State::Path);
}

void Parser::file_slash_state(char32_t c) {
    if (c == '/' || c == '\\') {
        state = State::FileHost;
        return;
    }
    if (base && base->scheme == "file") {
        url.host = base->host;
        if (!starts_with_windows_drive_letter(from_here()) && !base->path.empty() &&
            is_windows_drive_letter(std::string_view(base->path[0]), true))
            url.path.push_back(base->path[0]);
    }
    reconsume(State::Path);
}

bool Parser::file_host_state(char32_t c) {
    if (c != eof && c != '/' && c != '\\' && c != '?' && c != '#') {
        buffer.push_back(c);
        return true;
    }
    // The delimiter is left for the next state in each of the cases below.
    --p;
    // A drive letter stays in the buffer as the path's first segment.
    if (is_windows_drive_letter(std::u32string_view(buffer), false)) {
        state = State::Path;
        return true;
    }
    if (buffer.empty()) {
        url.host = "";
        state = State::PathStart;
        return true;
    }
    // Parsed under the rules for special URLs, since file is a special scheme.
    auto host = parse_host(buffer, false);
    if (!host)
        return fail(host.error());
    if (*host == "localhost")
        host->clear();
    url.host = std::move(*host);
    buffer.clear();
    state = State::PathStart;
    return true;
}

// ---- paths, query and fragment ----------------------------------------------------------------

void Parser::path_start_state(char32_t c) {
    if (special) {
        state = State::Path;
        if (c != '/' && c != '\\')
            --p;
    } else if (!start_query_or_fragment(c) && c != eof) {
        state = State::Path;
        if (c != '/')
            --p;
    }
}

void Parser::path_state(char32_t c) {
    if (c == eof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
        end_path_segment(c);
        return;
    }
    // The buffer holds the segment already percent-encoded (a drive letter from the file host
    // state is plain ASCII).
    if (!in_set(EncodeSet::Path, c)) {
        buffer.push_back(c);
        return;
    }
    std::string encoded;
    append_percent_encoded(encoded, c);
    // The encoded form is plain ASCII, so each byte can stand as a code point until
    // end_path_segment turns the buffer into UTF-8.
    for (unsigned char b : encoded)
        buffer.push_back(b);
}

/// Adds the buffer's segment to the path, resolving "." and "..".
void Parser::end_path_segment(char32_t c) {
    const std::string segment = utf8::encode(buffer);
    const bool slash = c == '/' || (special && c == '\\');
    if (double_dot(segment)) {
        shorten_path(url);
        // A dot segment at the end leaves a trailing slash: "/a/b/.." becomes "/a/". When a slash
        // follows, the next segment supplies the end instead.
        if (!slash)
            url.path.emplace_back();
    } else if (single_dot(segment) && !slash) {
        url.path.emplace_back();
    } else if (!single_dot(segment)) {
        std::string s = segment;
        // Only the first segment can be a drive letter; storing it as "C:" lets shorten_path
        // recognise it.
        if (url.scheme == "file" && url.path.empty() &&
            is_windows_drive_letter(std::string_view(s), false))
            s[1] = ':';
        url.path.push_back(std::move(s));
    }
    buffer.clear();
    // After a slash or at eof this does nothing and the state stays Path, ready for the next
    // segment.
    start_query_or_fragment(c);
}

void Parser::opaque_path_state(char32_t c) {
    if (start_query_or_fragment(c))
        return; // the opaque path ends here
    if (c == ' ') {
        // Only a space directly before "?" or "#" is encoded, so "data:a b #f" keeps its first
        // space and turns the second into "%20".
        const auto rest = remaining();
        if (!rest.empty() && (rest[0] == '?' || rest[0] == '#'))
            url.opaque_path += "%20";
        else
            url.opaque_path += ' ';
    } else if (c != eof) {
        percent_encode(url.opaque_path, c, EncodeSet::C0Control);
    }
}

void Parser::query_state(char32_t c) {
    if (c == '#') {
        url.fragment = "";
        state = State::Fragment;
    } else if (c != eof) {
        // The apostrophe is encoded only for special schemes; that is the difference between the
        // two sets.
        percent_encode(*url.query, c, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
}

void Parser::fragment_state(char32_t c) {
    // Each transition into this state sets the fragment to an empty string first, so the
    // dereference is valid.
    if (c != eof)
        percent_encode(*url.fragment, c, EncodeSet::Fragment);
}

} // namespace

Result<Url> basic_parse(std::string_view input, const Url* base) {
    // Declared before the parser, which keeps a pointer to it.
    std::optional<UrlRecord> base_record;
    if (base)
        base_record = to_record(*base);
    // Decoding comes first, so the parser's positions count code points rather than bytes.
    Parser parser(clean_input(decode_utf8(input)), base_record ? &*base_record : nullptr);
    return parser.run();
}

} // namespace ruvia::url_detail
