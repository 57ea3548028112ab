#include "platform/qt/PrintSupport.h"

#include "core/Log.h"
#include "platform/qt/WebViewFeatures.h"
#include "platform/qt/WhoAsked.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace ruvia::platform {

namespace {

bool ask_print_dialog(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

PrintSupport::PrintSupport(QWebEngineView* view, QWidget* window)
    : QObject(window), view_(view), window_(window), choose_(&ask_print_dialog) {
    setObjectName(QStringLiteral("ruvia-print"));
    // A page's print() is judged by who called it: a frame of another origin gets no dialog.
    QWebEnginePage* page = view_->page();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // The engine names the frame; the main frame's call comes as printRequested.
    connect(page, &QWebEnginePage::printRequested, this, &PrintSupport::print);
    connect(page, &QWebEnginePage::printRequestedByFrame, this,
            [this, own = own_origins(page->profile())](QWebEngineFrame frame) {
                if (frame.isMainFrame() || own.contains(frame.url())) {
                    print();
                }
            });
#else
    // The engine does not say which frame called: the top document's own mark does.
    connect(page, &QWebEnginePage::printRequested, this, [this, page] {
        WhoAsked* who = WhoAsked::of(page);
        if (!who) {
            return;
        }
        QPointer<PrintSupport> self(this);
        who->top_printed([self](bool ours) {
            if (self && ours) {
                self->print();
            }
        });
    });
#endif
    connect(view_, &QWebEngineView::printFinished, this, [this](bool success) {
        printer_.reset();
        if (!success) {
            log_line("não foi possível imprimir a página");
        }
        Q_EMIT printed(success);
    });
}

PrintSupport::~PrintSupport() = default;

void PrintSupport::print() {
    if (printer_) {
        return; // a job is still being prepared
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(view_->title());
    if (!choose_ || !choose_(window_, *printer)) {
        return;
    }
    printer_ = std::move(printer);
    view_->print(printer_.get());
}

} // namespace ruvia::platform
