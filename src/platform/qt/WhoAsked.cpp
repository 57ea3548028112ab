#include "platform/qt/WhoAsked.h"

#include "platform/qt/ScriptString.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

namespace ruvia::platform {

namespace {

/// How long the engine lets one user action open a window or a download (Chromium's transient
/// activation lasts five seconds), with a margin for the time the answer takes to come back.
constexpr qint64 action_lifespan_ms = 6000;
/// How long a request of another origin is remembered: longer than any server takes to
/// challenge it.
constexpr qint64 request_memory_ms = 60000;
constexpr std::size_t request_memory_count = 512;

// Runs in every frame, in the shell's own world. The top document keeps the record; a frame of
// ours reports its focus changes to it; a frame of another origin cannot reach it (its top is
// cross-origin) and records nothing.
const QString watch_script = QStringLiteral(R"JS((function () {
  var top;
  try { top = window.top; if (window !== top && !top.__ruviaWho) return; } catch (e) { return; }
  if (window === top && !window.__ruviaWho) {
    var who = { inside: false, last: -1, printed: 0 };
    var foreign_frame = function (doc) {
      for (var depth = 0; depth < 32; ++depth) {
        var active = doc.activeElement;
        if (!active || (active.tagName !== 'IFRAME' && active.tagName !== 'FRAME')) return false;
        var inner = null;
        try { inner = active.contentDocument; } catch (e) { inner = null; }
        if (!inner) return true;
        doc = inner;
      }
      return true;
    };
    who.update = function () {
      var now = foreign_frame(document);
      if (now || who.inside) who.last = Date.now();
      who.inside = now;
    };
    who.hit = function (x, y) {
      var doc = document;
      for (var depth = 0; depth < 32; ++depth) {
        var el = doc.elementFromPoint(x, y);
        if (!el || (el.tagName !== 'IFRAME' && el.tagName !== 'FRAME')) return;
        var inner = null;
        try { inner = el.contentDocument; } catch (e) { inner = null; }
        if (!inner) { who.last = Date.now(); return; }
        var box = el.getBoundingClientRect();
        var style = getComputedStyle(el);
        x -= box.left + el.clientLeft + parseFloat(style.paddingLeft || 0);
        y -= box.top + el.clientTop + parseFloat(style.paddingTop || 0);
        doc = inner;
      }
    };
    who.recent = function (ms) {
      who.update();
      return who.inside || (who.last >= 0 && Date.now() - who.last <= ms);
    };
    who.take_printed = function () {
      var n = who.printed;
      who.printed = n > 0 ? n - 1 : 0;
      return n > 0;
    };
    document.addEventListener('ruvia-print-asked', function () { who.printed++; }, true);
    window.__ruviaWho = who;
  }
  var watcher = top.__ruviaWho;
  var update = function () { watcher.update(); setTimeout(function () { watcher.update(); }, 0); };
  window.addEventListener('blur', update, true);
  window.addEventListener('focus', update, true);
  document.addEventListener('focusin', update, true);
  document.addEventListener('focusout', update, true);
})())JS");

// A document's own print(), in the page's world: a document of ours says so to the top
// document's shell world before the engine hears of it. A frame of another origin cannot reach
// that document, nor call the top's print() (not among what a cross-origin window exposes).
const QString print_mark_script = QStringLiteral(R"JS((function () {
  var print = window.print;
  window.print = function () {
    try { window.top.document.dispatchEvent(new CustomEvent('ruvia-print-asked')); } catch (e) {}
    return print.apply(window, arguments);
  };
})())JS");

} // namespace

WhoAsked::WhoAsked(QWebEnginePage* page, QWebEngineView* view, OwnOrigins own)
    : QWebEngineUrlRequestInterceptor(page), page_(page), view_(view), own_(std::move(own)) {
    setObjectName(QStringLiteral("ruvia-who-asked"));
    clock_.start();
    page_->setUrlRequestInterceptor(this);
    page_->scripts().insert(document_script(QStringLiteral("ruvia-who-asked"), watch_script,
                                            QWebEngineScript::ApplicationWorld, true));
    page_->scripts().insert(document_script(QStringLiteral("ruvia-print-mark"), print_mark_script,
                                            QWebEngineScript::MainWorld, true));
    connect(page_, &QWebEnginePage::loadStarted, this, &WhoAsked::user_acted);
    if (view_) {
        // The engine's input widget comes and goes with the renderer.
        watch_input(view_->focusProxy());
        view_->installEventFilter(this);
    }
}

WhoAsked* WhoAsked::of(const QWebEnginePage* page) {
    return page ? page->findChild<WhoAsked*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void WhoAsked::watch_input(QObject* target) {
    if (!target || target == watched_) {
        return;
    }
    if (watched_) {
        watched_->removeEventFilter(this);
    }
    watched_ = target;
    target->installEventFilter(this);
}

bool WhoAsked::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            watch_input(view_->focusProxy());
        }
        return false;
    }
    if (watched != watched_) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // Where the user clicked, in the page's CSS pixels: the frame there has the action,
        // whatever it does with the focus (it may keep the click from moving it).
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const double zoom = view_ && view_->zoomFactor() > 0 ? view_->zoomFactor() : 1.0;
        const QPointF at = mouse->position() / zoom;
        page_->runJavaScript(QStringLiteral("window.__ruviaWho && window.__ruviaWho.hit(%1, %2)")
                                 .arg(at.x())
                                 .arg(at.y()),
                             QWebEngineScript::ApplicationWorld);
        Q_EMIT user_acted();
    } else if (event->type() == QEvent::KeyPress) {
        Q_EMIT user_acted();
    }
    return false;
}

void WhoAsked::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl initiator = info.initiator();
    // No initiator: the shell or the user asked (a typed address, a reload).
    if (initiator.isEmpty() || own_.contains(initiator) || !own_.contains(info.requestUrl())) {
        return;
    }
    forget_old();
    const quint64 number = next_number_++;
    foreign_.push_back(
        {info.requestUrl().adjusted(QUrl::RemoveFragment), clock_.elapsed(), number});
    if (foreign_.size() > request_memory_count) {
        foreign_.pop_front();
    }
    // A download that may follow is decided while the engine waits, with no time to ask the
    // page then: asked now, answered long before the server's answer comes back.
    QPointer<WhoAsked> self(this);
    foreign_action([self, number](std::optional<bool> acted) {
        if (!self || !acted.value_or(false)) {
            return;
        }
        for (Asked& asked : self->foreign_) {
            if (asked.number == number) {
                asked.acted = true;
            }
        }
    });
}

bool WhoAsked::foreign_request_acted(const QUrl& url) const {
    const QUrl key = url.adjusted(QUrl::RemoveFragment);
    for (auto it = foreign_.rbegin(); it != foreign_.rend(); ++it) {
        if (it->url == key) {
            return it->acted;
        }
    }
    return false;
}

void WhoAsked::forget_old() {
    const qint64 now = clock_.elapsed();
    while (!foreign_.empty() && now - foreign_.front().at_ms > request_memory_ms) {
        foreign_.pop_front();
    }
}

bool WhoAsked::take_foreign_request(const QUrl& url) {
    forget_old();
    const QUrl key = url.adjusted(QUrl::RemoveFragment);
    for (auto it = foreign_.begin(); it != foreign_.end(); ++it) {
        if (it->url == key) {
            foreign_.erase(it);
            return true;
        }
    }
    return false;
}

bool WhoAsked::foreign_request(const QUrl& url) const {
    const qint64 now = clock_.elapsed();
    const QUrl key = url.adjusted(QUrl::RemoveFragment);
    for (const Asked& asked : foreign_) {
        if (asked.url == key && now - asked.at_ms <= request_memory_ms) {
            return true;
        }
    }
    return false;
}

void WhoAsked::foreign_action(std::function<void(std::optional<bool> foreign)> answer) {
    page_->runJavaScript(
        QStringLiteral("window.__ruviaWho ? window.__ruviaWho.recent(%1) : null")
            .arg(action_lifespan_ms),
        QWebEngineScript::ApplicationWorld, [answer = std::move(answer)](const QVariant& said) {
            answer(said.typeId() == QMetaType::Bool ? std::optional<bool>(said.toBool())
                                                    : std::nullopt);
        });
}

void WhoAsked::top_printed(std::function<void(bool ours)> answer) {
    page_->runJavaScript(
        QStringLiteral("window.__ruviaWho ? window.__ruviaWho.take_printed() : false"),
        QWebEngineScript::ApplicationWorld, [answer = std::move(answer)](const QVariant& said) {
            answer(said.typeId() == QMetaType::Bool && said.toBool());
        });
}

} // namespace ruvia::platform
