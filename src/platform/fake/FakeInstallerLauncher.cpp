/*
 * Logs launcher calls and returns scripted failures before anything else happens. Starting an
 * installer ends there; replacing a program goes on to rename a file.
 */
#include "platform/fake/FakeInstallerLauncher.h"

namespace ruvia::platform::fake {

Status FakeInstallerLauncher::start_installer(const std::string& program,
                                              const std::string& parameters) {
    if (auto failure =
            core_->attempt("installer start", "installer start " + program + " " + parameters))
        return *failure;
    return Status::success();
}

Status FakeInstallerLauncher::replace_program(const std::filesystem::path& staged,
                                              const std::filesystem::path& target,
                                              std::chrono::milliseconds, std::chrono::milliseconds,
                                              std::function<bool()>) {
    // The paths are in the entry but not in the key, so one script covers every pair, and a
    // scripted failure leaves both files untouched.
    if (auto failure = core_->attempt("installer replace", "installer replace " + staged.string() +
                                                               " " + target.string()))
        return *failure;
    // The error_code overload reports a failed rename without throwing, so it reaches the caller
    // as a Status.
    std::error_code ec;
    std::filesystem::rename(staged, target, ec);
    if (ec)
        return make_error(ec.message());
    return {};
}

} // namespace ruvia::platform::fake
