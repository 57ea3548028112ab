#pragma once
// The shell's own origin inside the web engine: the "ruvia" scheme (secure, host syntax, not
// readable by pages of other origins) and its handler, which serves the embedded content.

#include "platform/Platform.h"

#include <QWebEngineUrlSchemeHandler>

namespace ruvia::platform {

/// Registers the local scheme with the web engine; must run before the QApplication exists.
/// Safe to call more than once.
void register_local_scheme();

/// The content type for a content key, from its extension.
QByteArray mime_type_for(QStringView path);

/// Serves ruvia://localhost/<key> from the content table (the key is the URL's path, with its
/// leading "/"); unknown keys and other hosts fail as "not found".
class LocalSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    LocalSchemeHandler(ContentLookup content, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    ContentLookup content_;
};

} // namespace ruvia::platform
