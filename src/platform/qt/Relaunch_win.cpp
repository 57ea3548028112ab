// Starting the program again after a restart (on Windows an update's installer does it).

#include "platform/qt/InstallerLauncher.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace ruvia::platform {

Status start_again(const std::string& program, const std::vector<std::string>& arguments,
                   const std::optional<ReplacedProgram>&, const std::function<bool()>&) {
    QStringList list;
    for (const std::string& a : arguments) {
        list << QString::fromStdString(a);
    }
    if (!QProcess::startDetached(QString::fromStdString(program), list)) {
        return make_error("could not start " + program + " again");
    }
    return {};
}

} // namespace ruvia::platform
