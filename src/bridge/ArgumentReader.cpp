#include "bridge/ArgumentReader.h"

#include "bridge/PageJson.h"

#include <cstdio>
#include <limits>

namespace ruvia::bridge {

using nlohmann::json;

namespace {

std::string json_quoted(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

/// An integer as the page wrote it, or the description of why the value is none.
Result<std::uint64_t> unsigned_integer(const json& value, std::uint64_t max,
                                       std::string_view expected) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > max) {
            return make_error(value_mismatch(value, expected));
        }
        return n;
    }
    if (value.is_number_integer()) {
        // A signed integer only when it is below zero.
        const auto n = value.get<std::int64_t>();
        if (n < 0) {
            return make_error(value_mismatch(value, expected));
        }
        if (static_cast<std::uint64_t>(n) > max) {
            return make_error(value_mismatch(value, expected));
        }
        return static_cast<std::uint64_t>(n);
    }
    return make_error(type_mismatch(value, expected));
}

} // namespace

std::string describe_json(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case json::value_t::string:
        return "string " + json_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string type_mismatch(const json& value, std::string_view expected) {
    return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

std::string value_mismatch(const json& value, std::string_view expected) {
    return "invalid value: " + describe_json(value) + ", expected " + std::string(expected);
}

ArgumentReader::ArgumentReader(std::string_view command, const CallArgs& args)
    : command_(command), bytes_payload_(args.bytes_payload) {
    if (bytes_payload_ || !args.json) {
        return;
    }
    auto parsed = parse_page_json(*args.json);
    if (!parsed) {
        parse_error_ = parsed.error().text;
        return;
    }
    object_ = std::move(parsed.value());
}

Error ArgumentReader::invalid(std::string_view key, const std::string& description) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command_ +
                      "`: " + description);
}

Result<const json*> ArgumentReader::lookup(std::string_view key, bool required) const {
    if (bytes_payload_) {
        if (required) {
            return make_error("command " + command_ + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload");
        }
        return static_cast<const json*>(nullptr);
    }
    if (parse_error_) {
        return invalid(key, *parse_error_);
    }
    const json* found = nullptr;
    if (object_.is_object()) {
        const auto it = object_.find(key);
        if (it != object_.end()) {
            found = &*it;
        }
    }
    if (!found && required) {
        return make_error("command " + command_ + " missing required key " + std::string(key));
    }
    return found;
}

template <class T>
Result<T> ArgumentReader::required_as(std::string_view key, JsonTypeTest is,
                                      std::string_view expected) const {
    auto found = lookup(key, true);
    if (!found) {
        return found.error();
    }
    const json& value = *found.value();
    if (!(value.*is)()) {
        return invalid(key, type_mismatch(value, expected));
    }
    return value.get<T>();
}

template <class T>
Result<std::optional<T>> ArgumentReader::optional_as(std::string_view key, JsonTypeTest is,
                                                     std::string_view expected) const {
    auto found = lookup(key, false);
    if (!found) {
        return found.error();
    }
    const json* value = found.value();
    if (!value || value->is_null()) {
        return std::optional<T>();
    }
    if (!(value->*is)()) {
        return invalid(key, type_mismatch(*value, expected));
    }
    return std::optional<T>(value->get<T>());
}

Status ArgumentReader::whole_text(std::string_view key, const std::string& text) const {
    if (const char32_t surrogate = first_lone_surrogate(text)) {
        char unit[16];
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(surrogate));
        return invalid(key, std::string("invalid value: a string holding the lone surrogate \\u") +
                                unit + ", expected a string");
    }
    return Status::success();
}

Result<std::string> ArgumentReader::required_string(std::string_view key) const {
    auto read = required_as<std::string>(key, &json::is_string, "a string");
    if (read) {
        if (auto whole = whole_text(key, read.value()); !whole) {
            return whole.error();
        }
    }
    return read;
}

Result<std::optional<std::string>> ArgumentReader::optional_string(std::string_view key) const {
    auto read = optional_string_with_surrogates(key);
    if (read && read.value()) {
        if (auto whole = whole_text(key, *read.value()); !whole) {
            return whole.error();
        }
    }
    return read;
}

Result<std::optional<std::string>>
ArgumentReader::optional_string_with_surrogates(std::string_view key) const {
    return optional_as<std::string>(key, &json::is_string, "a string");
}

Result<bool> ArgumentReader::required_bool(std::string_view key) const {
    return required_as<bool>(key, &json::is_boolean, "a boolean");
}

Result<std::optional<bool>> ArgumentReader::optional_bool(std::string_view key) const {
    return optional_as<bool>(key, &json::is_boolean, "a boolean");
}

Result<std::uint64_t> ArgumentReader::required_unsigned(std::string_view key, std::uint64_t max,
                                                        std::string_view type_name) const {
    auto found = lookup(key, true);
    if (!found) {
        return found.error();
    }
    auto n = unsigned_integer(*found.value(), max, type_name);
    if (!n) {
        return invalid(key, n.error().text);
    }
    return n.value();
}

Result<std::uint32_t> ArgumentReader::required_u32(std::string_view key) const {
    auto n = required_unsigned(key, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) {
        return n.error();
    }
    return static_cast<std::uint32_t>(n.value());
}

Result<std::uint64_t> ArgumentReader::required_u64(std::string_view key) const {
    return required_unsigned(key, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::optional<std::vector<std::uint8_t>>>
ArgumentReader::optional_bytes(std::string_view key) const {
    using Bytes = std::optional<std::vector<std::uint8_t>>;
    auto found = lookup(key, false);
    if (!found) {
        return found.error();
    }
    const json* value = found.value();
    if (!value || value->is_null()) {
        return Bytes();
    }
    if (!value->is_array()) {
        return invalid(key, type_mismatch(*value, "a sequence"));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value->size());
    for (const json& element : *value) {
        auto n = unsigned_integer(element, 255, "u8");
        if (!n) {
            return invalid(key, n.error().text);
        }
        bytes.push_back(static_cast<std::uint8_t>(n.value()));
    }
    return Bytes(std::move(bytes));
}

Result<std::optional<json>> ArgumentReader::optional_value(std::string_view key) const {
    auto found = lookup(key, false);
    if (!found) {
        return found.error();
    }
    const json* value = found.value();
    if (!value || value->is_null()) {
        return std::optional<json>();
    }
    return std::optional<json>(*value);
}

Result<json> ArgumentReader::required_value(std::string_view key) const {
    auto found = lookup(key, true);
    if (!found) {
        return found.error();
    }
    return *found.value();
}

} // namespace ruvia::bridge
