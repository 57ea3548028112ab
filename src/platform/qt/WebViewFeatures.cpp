#include "platform/qt/WebViewFeatures.h"

#include "core/Names.h"
#include "platform/qt/ClientCertificates.h"
#include "platform/qt/ConnectionProblems.h"
#include "platform/qt/ContextMenu.h"
#include "platform/qt/DownloadBar.h"
#include "platform/qt/Downloads.h"
#include "platform/qt/FindBar.h"
#include "platform/qt/FullScreenHandler.h"
#include "platform/qt/PageActionTexts.h"
#include "platform/qt/PagePermission.h"
#include "platform/qt/PageShortcuts.h"
#include "platform/qt/PermissionPrompts.h"
#include "platform/qt/PrintSupport.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/RememberedChoices.h"
#include "platform/qt/RendererRecovery.h"
#include "platform/qt/ScreenPicker.h"
#include "platform/qt/SignInPrompts.h"
#include "platform/qt/WebNotifications.h"
#include "platform/qt/WebPage.h"
#include "platform/qt/WhoAsked.h"
#include "platform/qt/WindowWidget.h"
#include "platform/qt/ZoomMemory.h"

#include <QBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace ruvia::platform {

namespace {

/// The profile keeps the shell's own-origin test for the windows made later.
class OwnOriginsHolder final : public QObject {
    Q_OBJECT
  public:
    OwnOriginsHolder(QObject* parent, OwnOrigins origins)
        : QObject(parent), own(std::move(origins)) {
        setObjectName(QStringLiteral("ruvia-own-origins"));
    }
    OwnOrigins own;
};

template <class T> T* profile_part(QWebEngineProfile* profile) {
    return profile ? profile->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void install_profile_features(QWebEngineProfile& profile, ProfileFeatures features) {
    const OwnOrigins own(features.is_own_origin);
    new OwnOriginsHolder(&profile, own);
    new WebNotifications(&profile, own,
                         {features.notify, std::move(features.withdraw),
                          std::move(features.show_main_window), std::move(features.post)});
    new Downloads(&profile, own, std::move(features.notify));
    auto* choices = new RememberedChoices(&profile, features.choices_path);
    auto* prompts =
        new PermissionPrompts(&profile, own, QString::fromStdString(features.product_name));
    prompts->remember_with(choices);
    keep_no_permissions(profile);
    new ScreenPicker(&profile);
    profile.settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // Pop-ups only from a click or a key (the engine's own blocker; one per action, as opening
    // one uses the action up), and another program's scheme only after a user action.
    profile.settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    profile.settings()->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    profile.settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    profile.setSpellCheckLanguages({QStringLiteral("pt-PT")});
    profile.setSpellCheckEnabled(true);
}

OwnOrigins own_origins(QWebEngineProfile* profile) {
    auto* holder = profile_part<OwnOriginsHolder>(profile);
    return holder ? holder->own : OwnOrigins();
}

void install_window_features(WindowWidget& window, const QUrl& first_url) {
    QWebEngineView* view = window.view();
    WebPage* page = window.page();
    QWebEngineProfile* profile = page->profile();
    auto* holder = profile_part<OwnOriginsHolder>(profile);
    const OwnOrigins own = holder ? holder->own : OwnOrigins();

    // Before everything that asks it who started a request.
    new WhoAsked(page, view, own);
    translate_page_actions(*page);
    auto* download_bar = new DownloadBar(&window);
    if (auto* layout = qobject_cast<QBoxLayout*>(window.layout())) {
        layout->addWidget(download_bar);
    }
    // The find bar is built when it is first asked for, above the download bar: most windows
    // never search, and building it (its clear button looks up the icon theme) delays the
    // window's first showing.
    const auto open_find = [view, window = &window, download_bar] {
        auto* bar = window->findChild<FindBar*>(QString(), Qt::FindDirectChildrenOnly);
        if (!bar) {
            bar = new FindBar(view, window);
            if (auto* layout = qobject_cast<QBoxLayout*>(window->layout())) {
                const int at = layout->indexOf(download_bar);
                layout->insertWidget(at < 0 ? layout->count() : at, bar);
            }
        }
        bar->open();
    };
    auto* printing = new PrintSupport(view, &window);
    auto* shortcuts =
        new PageShortcuts(view, &window, {open_find, [printing] { printing->print(); }});
    auto* full_screen = new FullScreenHandler(page, &window, own);
    QObject::connect(full_screen, &FullScreenHandler::changed, shortcuts,
                     &PageShortcuts::set_full_screen);
    if (auto* choices = profile_part<RememberedChoices>(profile)) {
        remember_zoom(view, shortcuts, choices);
    }
    if (auto* prompts = profile_part<PermissionPrompts>(profile)) {
        prompts->watch(page, &window);
    }
    if (auto* picker = profile_part<ScreenPicker>(profile)) {
        picker->watch(page, &window);
    }
    new ContextMenu(view, [printing] { printing->print(); });
    new ConnectionProblems(page, own);
    new SignInPrompts(page, &window, own);
    new ClientCertificates(page, &window, own);
    const bool is_main = window.handle() && window.handle()->label() == names::main_window;
    new RendererRecovery(page, is_main ? first_url : QUrl());
}

} // namespace ruvia::platform

#include "WebViewFeatures.moc"
