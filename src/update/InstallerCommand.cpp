#include "update/InstallerCommand.h"

namespace ruvia::update {

std::optional<InstallMode> parse_install_mode(std::string_view text) {
    if (text == "basicUi")
        return InstallMode::BasicUi;
    if (text == "quiet")
        return InstallMode::Quiet;
    if (text == "passive")
        return InstallMode::Passive;
    return std::nullopt;
}

std::string escape_nsis_argument(std::string_view arg) {
    const bool quote = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    if (quote)
        out.push_back('"');
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            out.append(backslashes + 1, '\\');
            out.push_back('"');
            backslashes = 0;
            continue;
        } else {
            backslashes = 0;
        }
        out.push_back(c);
    }
    if (quote) {
        out.append(backslashes, '\\');
        out.push_back('"');
    }
    return out;
}

std::string escape_msi_argument(std::string_view arg) {
    if (arg.empty())
        return "\"\"\"\"";
    if (arg.find_first_of(" \"") == std::string_view::npos)
        return std::string(arg);
    std::string s;
    for (char c : arg) {
        if (c == '"')
            s += "\"\"\"\"";
        else
            s.push_back(c);
    }
    auto eq = s.find('=');
    if (!s.empty() && s.front() == '-' && eq != std::string::npos)
        return s.substr(0, eq) + "=\"\"" + s.substr(eq + 1) + "\"\"";
    return "\"\"" + s + "\"\"";
}

std::vector<std::string> nsis_parameters(const InstallerOptions& o) {
    std::vector<std::string> p;
    if (o.mode == InstallMode::Quiet)
        p.emplace_back("/S");
    if (o.mode == InstallMode::Passive)
        p.emplace_back("/P");
    p.emplace_back("/UPDATE");
    if (o.restart_after_install) {
        if (o.mode != InstallMode::BasicUi)
            p.emplace_back("/R");
        p.emplace_back("/ARGS");
        for (const auto& a : o.relaunch_args)
            p.push_back(escape_nsis_argument(a));
    }
    for (const auto& a : o.installer_args)
        p.push_back(a);
    return p;
}

std::vector<std::string> msi_parameters(const std::string& msi_path, const InstallerOptions& o) {
    // A user temp folder may hold a space ("C:\Users\Ana Maria\..."): msiexec would split it.
    std::vector<std::string> p{
        "/i", msi_path.find(' ') == std::string::npos ? msi_path : "\"" + msi_path + "\""};
    switch (o.mode) {
    case InstallMode::BasicUi:
        p.emplace_back("/qb+");
        break;
    case InstallMode::Quiet:
        p.emplace_back("/quiet");
        break;
    case InstallMode::Passive:
        p.emplace_back("/passive");
        break;
    }
    p.emplace_back("/promptrestart");
    for (const auto& a : o.installer_args)
        p.push_back(a);
    if (o.restart_after_install) {
        p.emplace_back("AUTOLAUNCHAPP=True");
        std::string value = "LAUNCHAPPARGS=\"";
        for (std::size_t i = 0; i < o.relaunch_args.size(); ++i) {
            if (i)
                value.push_back(' ');
            value += escape_msi_argument(o.relaunch_args[i]);
        }
        value.push_back('"');
        p.push_back(std::move(value));
    }
    return p;
}

std::string msiexec_path(const std::optional<std::string>& system_root) {
    if (!system_root)
        return "msiexec.exe";
    return *system_root + "\\System32\\msiexec.exe";
}

std::string join_parameters(const std::vector<std::string>& parameters) {
    std::string out;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i)
            out.push_back(' ');
        out += parameters[i];
    }
    return out;
}

} // namespace ruvia::update
