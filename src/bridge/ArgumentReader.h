#pragma once
// Reading the named arguments of a page's call, with the bridge's error texts.

#include "core/Result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvia::bridge {

/// The arguments of one call as the page sent them.
struct CallArgs {
    std::optional<std::string> json; ///< the page's JSON text; none when it sent nothing
    bool bytes_payload = false;      ///< raw bytes instead of an object
};

/// Reads the named arguments of one command, one key at a time, and produces the bridge's
/// error texts: a missing required key, a bytes payload where a value was expected, or a value
/// of the wrong JSON type or out of range ("invalid args `key` for command `cmd`: " and the
/// reader's description). Keys are matched exactly; extra keys are ignored; for an optional
/// key a missing key and null both read as none. Types are judged on the page's JSON text:
/// an integer is a number written without fraction or exponent. The text is bounded in size
/// and depth before it is read (an oversized or too deep text is reported against the first
/// key read, like any text that is not JSON), and each string key is judged on its own: a lone
/// surrogate fails only the key that holds it.
class ArgumentReader final {
  public:
    ArgumentReader(std::string_view command, const CallArgs& args);

    Result<std::string> required_string(std::string_view key) const;
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    /// A string that may hold lone surrogates (in their three-byte form), for text that is only
    /// carried back to a page, never shown; the other string reads refuse them.
    Result<std::optional<std::string>> optional_string_with_surrogates(std::string_view key) const;
    Result<bool> required_bool(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const;
    Result<std::uint32_t> required_u32(std::string_view key) const;
    Result<std::uint64_t> required_u64(std::string_view key) const;
    /// An array of integers 0..255.
    Result<std::optional<std::vector<std::uint8_t>>> optional_bytes(std::string_view key) const;
    /// Any JSON value; none when missing or null.
    Result<std::optional<nlohmann::json>> optional_value(std::string_view key) const;
    /// A JSON value that must be present (null included); for keys whose type is checked later.
    Result<nlohmann::json> required_value(std::string_view key) const;

    Error invalid(std::string_view key, const std::string& description) const;

  private:
    /// Refuses text that holds a lone surrogate, naming key.
    Status whole_text(std::string_view key, const std::string& text) const;
    /// The value under key, nullptr when missing, or the error that ends reading.
    Result<const nlohmann::json*> lookup(std::string_view key, bool required) const;
    /// The value under key when its JSON type passes is; otherwise the error names expected.
    using JsonTypeTest = bool (nlohmann::json::*)() const noexcept;
    template <class T>
    Result<T> required_as(std::string_view key, JsonTypeTest is, std::string_view expected) const;
    template <class T>
    Result<std::optional<T>> optional_as(std::string_view key, JsonTypeTest is,
                                         std::string_view expected) const;

    /// A JSON integer from 0 to max written without fraction or exponent.
    Result<std::uint64_t> required_unsigned(std::string_view key, std::uint64_t max,
                                            std::string_view type_name) const;

    std::string command_;
    bool bytes_payload_ = false;
    nlohmann::json object_;
    std::optional<std::string> parse_error_;
};

/// The reader's description of a JSON value that does not fit, e.g. `string "3"`.
std::string describe_json(const nlohmann::json& value);
/// "invalid type: <description of value>, expected <expected>".
std::string type_mismatch(const nlohmann::json& value, std::string_view expected);
/// "invalid value: <description of value>, expected <expected>".
std::string value_mismatch(const nlohmann::json& value, std::string_view expected);

} // namespace ruvia::bridge
