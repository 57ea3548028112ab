#include "platform/qt/PrintSupport.h"

#include "core/Log.h"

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
    connect(view_->page(), &QWebEnginePage::printRequested, this, &PrintSupport::print);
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
