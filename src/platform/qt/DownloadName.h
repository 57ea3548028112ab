#pragma once
// The name under which a download is saved: the server's suggestion made safe for every file
// system the shell runs on, then made unique in the target folder.

#include <QSet>
#include <QString>

namespace ruvia::platform {

/// The last path part of suggested with control and formatting characters removed, characters
/// that Windows forbids in names replaced by "_", leading dots and blanks and trailing dots and
/// blanks dropped, a Windows device name (CON, NUL, COM1, LPT², com³.txt...) prefixed with "_",
/// and the whole cut, keeping a short extension, to 200 UTF-16 units and to 255 bytes of UTF-8
/// with the engine's ".crdownload" added.
/// Nothing left gives "transferência".
QString safe_download_name(const QString& suggested);

/// name in folder, or "stem (1).ext", "stem (2).ext"... (the stem cut so that the name still
/// fits): the first that is neither an existing entry of folder nor one of taken (full paths
/// already promised to running downloads).
QString unique_download_path(const QString& folder, const QString& name,
                             const QSet<QString>& taken = {});

} // namespace ruvia::platform
