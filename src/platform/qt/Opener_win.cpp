#include "platform/ExternalUrl.h"
#include "platform/qt/Facilities.h"
#include "platform/win/Win32.h"

#include <thread>

namespace ruvia::platform {
namespace {

// The shell's "open" action on the URL text. It may wait on the handler (DDE), so it runs on
// a thread of its own and the caller returns at once.
class ShellOpener final : public Opener {
  public:
    void open_url(const std::string& url) override {
        if (!may_hand_to_default_handler(url)) {
            return;
        }
        std::thread([url] { (void)win::shell_execute_open(url, std::string()); }).detach();
    }
};

} // namespace

std::unique_ptr<Opener> make_opener() {
    return std::make_unique<ShellOpener>();
}

} // namespace ruvia::platform
