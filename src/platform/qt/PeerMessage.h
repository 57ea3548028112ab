#pragma once
// The message a second start sends to the running instance: its arguments and working
// directory as one JSON object, after a four-byte big-endian length.

#include <QByteArray>
#include <string>
#include <vector>

namespace ruvia::platform {

/// The whole message, length prefix included.
QByteArray encode_peer_message(const std::vector<std::string>& args, const std::string& cwd);

/// Reads the JSON object of a message (without its length prefix); false when it is not an
/// object with an array of strings "args" and a string "cwd".
bool decode_peer_message(const QByteArray& json, std::vector<std::string>& args, std::string& cwd);

} // namespace ruvia::platform
