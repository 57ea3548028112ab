#pragma once
// The updater's settings as the program runs with them: read once at start, from the build's
// own updater section, and carried in the application context. Standard library only.

#include <string>
#include <vector>

namespace ruvia::config {

/// How a Windows installer runs: with its basic window, silently, or with a progress bar only.
enum class InstallMode { BasicUi, Quiet, Passive };

struct UpdaterSettings {
    std::vector<std::string> endpoints; ///< URL texts, possibly with template variables
    std::string pubkey;                 ///< base64 of a minisign public-key file
    /// `nextPubkey`: the key the organisation moves to; a signature by either is accepted.
    /// Empty when none.
    std::string next_pubkey;
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool require_signed_version = false;
    bool allow_downgrades = false;
};

} // namespace ruvia::config
