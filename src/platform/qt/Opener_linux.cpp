#include "platform/ExternalUrl.h"
#include "platform/qt/Facilities.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace ruvia::platform {
namespace {

// xdg-open picks the desktop's default handler. The URL is one argument of its own: it never
// passes through a shell.
class XdgOpener final : public Opener {
  public:
    void open_url(const std::string& url) override {
        if (!may_hand_to_default_handler(url)) {
            return;
        }
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (program.isEmpty()) {
            return;
        }
        QProcess::startDetached(program, QStringList{QString::fromStdString(url)});
    }
};

} // namespace

std::unique_ptr<Opener> make_opener() {
    return std::make_unique<XdgOpener>();
}

} // namespace ruvia::platform
