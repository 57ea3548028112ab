#pragma once

#include <QByteArray>
#include <QString>

namespace ruvia::platform {

/// Switches for the web engine ("--name=value") while it starts. The engine reads its switches
/// from QTWEBENGINE_CHROMIUM_FLAGS once, when the first profile is made; the switch joins what
/// is already there, last, so that it wins over one of the same name. The variable gets its old
/// value back when this goes, so that programs the shell starts later (the default browser)
/// do not inherit it.
class ScopedEngineSwitch final {
  public:
    ScopedEngineSwitch(const QString& name, const QString& value);
    ~ScopedEngineSwitch();
    ScopedEngineSwitch(const ScopedEngineSwitch&) = delete;
    ScopedEngineSwitch& operator=(const ScopedEngineSwitch&) = delete;

  private:
    bool was_set_ = false;
    QByteArray old_value_;
};

/// An environment variable the web engine reads while it starts, set to value for that time
/// unless it is already set (the user's own value wins), and unset again afterwards.
class ScopedEngineVariable final {
  public:
    ScopedEngineVariable(const char* name, const QByteArray& value);
    ~ScopedEngineVariable();
    ScopedEngineVariable(const ScopedEngineVariable&) = delete;
    ScopedEngineVariable& operator=(const ScopedEngineVariable&) = delete;

  private:
    const char* name_;
    bool ours_ = false;
};

} // namespace ruvia::platform
