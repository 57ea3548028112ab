#include "platform/qt/QtPlatform.h"

#include "platform/qt/Facilities.h"
#include "platform/qt/FacilityFactories.h"
#include "platform/qt/LocalSchemeHandler.h"
#include "platform/qt/QtBuilder.h"

#include <QLoggingCategory>

namespace ruvia::platform {

std::unique_ptr<Builder> make_qt_builder(int& argc, char** argv) {
    register_local_scheme();
    // The engine reports its start-up parameters at info level; standard error is kept for
    // the program's own problems (QT_LOGGING_RULES can still turn them on).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    FacilityFactories factories;
    factories.single_instance = make_single_instance;
    factories.notifications = make_notifications;
    factories.opener = make_opener;
    factories.autostart = make_autostart;
    factories.paths = make_paths;
    factories.http = make_http;
    return std::make_unique<QtBuilder>(argc, argv, std::move(factories));
}

} // namespace ruvia::platform
