/*
 * Turns page text into a JSON value and back in two separate recursive walks. On the way in, the
 * size is checked first, then a flat scan measures the nesting, and only then does a Parser build
 * the value. Its methods share one cursor, at_, which each leaves just past what it consumed, and
 * the first failure passes up through every caller unchanged. On the way out, append_value walks
 * the value and gives all strings and keys to append_string, so the result is plain ASCII.
 */
#include "bridge/PageJson.h"

#include "core/Utf8.h"

#include <cstdio>
#include <vector>

namespace ruvia::bridge {

using nlohmann::json;

namespace {

Error syntax_error(std::size_t at, std::string_view what) {
    return make_error("the JSON text is not valid at byte " + std::to_string(at) + ": " +
                      std::string(what));
}

/// The nesting of text measured without building anything; strings are skipped with their
/// escapes, so brackets inside them do not count.
bool too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is jumped over, so an escaped quote does not end the
            // string. A backslash at the very end only carries i past the size, which ends the
            // loop.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The limit itself is allowed: 64 open brackets pass and the 65th returns true at
            // once.
            if (++depth > page_json_max_depth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Bracket kinds are not matched here, so "[}" counts as closed; the parser rejects
            // such text later. A stray closer at depth 0 is ignored because the unsigned count
            // would wrap round.
            --depth;
        }
    }
    return false;
}

/// The character a one-letter escape stands for; none for `u` and for letters that are no
/// escape.
std::optional<char> escaped_char(char e) {
    switch (e) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '/':
        return '/';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return std::nullopt;
    }
}

// A recursive-descent parser for one text. It keeps only a view, so the text must outlive it, and
// the cursor is never rewound, so one instance serves one call of document(). In its methods an
// empty Failure means success.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<json> document() {
        json value;
        if (auto failed = parse_value(value, 0))
            return *failed;
        skip_space();
        // Only white space may follow the value: "1 2" fails at byte 2, counted from 0.
        if (at_ != text_.size())
            return syntax_error(at_, "unexpected text after the value");
        return value;
    }

  private:
    using Failure = std::optional<Error>;

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool literal(std::string_view word) {
        // The cursor moves only on a match, so the caller can try one word after another. What
        // follows the word is not looked at: in "truex" the word matches and the x is then refused
        // as unexpected text.
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // depth is the number of arrays and objects already open around this value: 0 for the
    // outermost value, 1 for the members of an outermost object.
    Failure parse_value(json& out, std::size_t depth) {
        skip_space();
        if (at_ >= text_.size())
            return syntax_error(at_, "unexpected end of text");
        const char c = text_[at_];
        if (c == '{' || c == '[') {
            // Checked again here so that the parser stays bounded on its own.
            if (depth + 1 > page_json_max_depth)
                return syntax_error(at_, "nested too deep");
            return c == '{' ? parse_object(out, depth + 1) : parse_array(out, depth + 1);
        }
        if (c == '"') {
            std::string s;
            if (auto failed = parse_string(s))
                return failed;
            out = std::move(s);
            return std::nullopt;
        }
        if (literal("true")) {
            out = true;
            return std::nullopt;
        }
        if (literal("false")) {
            out = false;
            return std::nullopt;
        }
        if (literal("null")) {
            out = nullptr;
            return std::nullopt;
        }
        // Whatever starts like no other value lands here, so a misspelt word such as "nul" is
        // reported as an invalid literal at its first byte.
        return parse_number(out);
    }

    Failure parse_object(json& out, std::size_t depth) {
        ++at_;
        out = json::object();
        skip_space();
        // The empty object is accepted only here, before the loop. After a comma the loop insists
        // on a key, so {"a":1,} fails at byte 7.
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return std::nullopt;
        }
        while (true) {
            skip_space();
            if (at_ >= text_.size() || text_[at_] != '"')
                return syntax_error(at_, "expected a key");
            std::string key;
            if (auto failed = parse_string(key))
                return failed;
            skip_space();
            if (at_ >= text_.size() || text_[at_] != ':')
                return syntax_error(at_, "expected ':'");
            ++at_;
            json value;
            if (auto failed = parse_value(value, depth))
                return failed;
            out[key] = std::move(value); // a repeated key: the last one holds
            skip_space();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return std::nullopt;
            }
            return syntax_error(at_, "expected ',' or '}'");
        }
    }

    Failure parse_array(json& out, std::size_t depth) {
        ++at_;
        out = json::array();
        skip_space();
        // As with objects, the empty array is handled before the loop, so in "[1,]" the bracket
        // after the comma is read as a value and fails at byte 3.
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return std::nullopt;
        }
        while (true) {
            json value;
            if (auto failed = parse_value(value, depth))
                return failed;
            out.push_back(std::move(value));
            skip_space();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return std::nullopt;
            }
            return syntax_error(at_, "expected ',' or ']'");
        }
    }

    Failure parse_number(json& out) {
        const std::size_t start = at_;
        // Consumes a run of digits and returns its length; 0 tells the caller that a required
        // digit is missing, as in "1." or "1e+".
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                ++at_;
            return at_ - from;
        };
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        const std::size_t int_start = at_;
        const std::size_t int_digits = digits();
        // The count starts after the minus sign, so "0" and "-0" pass while "01" and "-01" are
        // refused for their leading zero.
        if (int_digits == 0 || (int_digits > 1 && text_[int_start] == '0'))
            return syntax_error(start, "invalid literal");
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0)
                return syntax_error(start, "invalid number");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (digits() == 0)
                return syntax_error(start, "invalid number");
        }
        // The JSON library decides integer, unsigned or floating point, as it does everywhere
        // else in the program.
        out = json::parse(text_.substr(start, at_ - start), nullptr, false);
        // Parsing without exceptions marks a failure as a discarded value. A number can be well
        // formed and still end here: "1e999" is too large for a double.
        if (out.is_discarded())
            return syntax_error(start, "invalid number");
        return std::nullopt;
    }

    // Reads exactly four hex digits at a given place without moving the cursor, so a caller can
    // look ahead. Each digit shifts the earlier ones up by four bits: "00e9" gives 0xE9. Too few
    // characters or a non-hex one gives nothing.
    std::optional<unsigned> hex4(std::size_t at) const {
        if (at + 4 > text_.size())
            return std::nullopt;
        unsigned v = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            const char h = text_[k];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= unsigned(h - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    // Expects the cursor on the opening quote and appends the decoded text to out, so callers pass
    // an empty string. Each pass consumes one character or one whole escape, which is why a quote
    // seen at the top of the loop is always the closing one.
    Failure parse_string(std::string& out) {
        ++at_;
        while (true) {
            if (at_ >= text_.size())
                return syntax_error(at_, "unterminated string");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return std::nullopt;
            }
            if (c < 0x20)
                return syntax_error(at_, "control character in a string");
            if (auto failed = c == '\\' ? parse_escape(out) : append_raw_text(out))
                return failed;
        }
    }

    // Raw text must be well-formed UTF-8 (a raw surrogate is not).
    Failure append_raw_text(std::string& out) {
        const std::size_t from = at_;
        const char32_t cp = utf8::next_code_point(text_, at_);
        // The decoder's U+FFFD may stand for malformed bytes or for a real U+FFFD in the text.
        // Only the real one has the source bytes EF BF BD, so comparing them tells the two apart.
        if (cp == U'\uFFFD' && text_.substr(from, 3) != "\xEF\xBF\xBD")
            return syntax_error(from, "invalid UTF-8");
        out.append(text_.substr(from, at_ - from));
        return std::nullopt;
    }

    Failure parse_escape(std::string& out) {
        if (at_ + 1 >= text_.size())
            return syntax_error(at_, "unterminated string");
        const char e = text_[at_ + 1];
        // Steps over the backslash and the letter together; the errors below subtract 2 to point
        // back at the backslash.
        at_ += 2;
        if (const auto c = escaped_char(e)) {
            out += *c;
            return std::nullopt;
        }
        if (e != 'u')
            return syntax_error(at_ - 2, "invalid escape");
        return parse_unicode_escape(out);
    }

    // A high surrogate followed by an escaped low one is one code point; a lone surrogate
    // keeps its three-byte form.
    Failure parse_unicode_escape(std::string& out) {
        const auto unit = hex4(at_);
        if (!unit)
            return syntax_error(at_ - 2, "invalid \\u escape");
        at_ += 4;
        char32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            // The second escape is consumed only if it is a low surrogate. Otherwise the cursor
            // stays in front of it, and parse_string reads it next as an escape of its own,
            // reporting it there if it is malformed.
            if (const auto low = hex4(at_ + 2); low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                at_ += 6;
            }
        }
        utf8::append(out, cp);
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

void append_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    char buf[16];
    auto unit = [&](unsigned u) {
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        out += buf;
    };
    while (i < s.size()) {
        // Surrogates are accepted here because parsed strings may hold lone ones in three-byte
        // form.
        const char32_t c = utf8::next_code_point(s, i, utf8::Surrogates::Accept);
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(static_cast<unsigned>(c));
        }
    }
    out += '"';
}

// Containers are walked here instead of dumping the whole value, because the library's dump throws
// on strings that are not valid UTF-8, and a lone surrogate's three bytes are not.
void append_value(std::string& out, const json& value) {
    switch (value.type()) {
    case json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        return;
    case json::value_t::array: {
        out += '[';
        bool first = true;
        for (const json& element : value) {
            if (!first)
                out += ',';
            first = false;
            append_value(out, element);
        }
        out += ']';
        return;
    }
    case json::value_t::object: {
        out += '{';
        bool first = true;
        // The library keeps object keys sorted, so the members may come out in another order than
        // the page sent: {"b":1,"a":2} is written as {"a":2,"b":1}.
        for (const auto& [key, element] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            append_string(out, key);
            out += ':';
            append_value(out, element);
        }
        out += '}';
        return;
    }
    default:
        // Only numbers, booleans and null are left for dump once parsed input is written; they
        // hold no text to escape.
        out += value.dump();
        return;
    }
}

} // namespace

Result<json> parse_page_json(std::string_view text) {
    if (text.size() > page_json_max_bytes)
        return make_error("the JSON text is larger than " + std::to_string(page_json_max_bytes) +
                          " bytes");
    // This runs over the whole text before any syntax check, so a text that is both malformed and
    // too deep is reported as too deep.
    if (too_deep(text))
        return make_error("the JSON text is nested deeper than " +
                          std::to_string(page_json_max_depth) + " levels");
    return Parser(text).document();
}

char32_t first_lone_surrogate(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = utf8::next_code_point(text, i, utf8::Surrogates::Accept);
        // The parser has already joined escaped pairs into single code points, so a surrogate
        // still found here has no partner. 0 can mean "none" because it lies outside the surrogate
        // range.
        if (c >= 0xD800 && c <= 0xDFFF)
            return c;
    }
    return 0;
}

std::string page_json_text(const json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

} // namespace ruvia::bridge
