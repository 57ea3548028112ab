#include "platform/qt/DownloadBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <algorithm>
#include <memory>

namespace ruvia::platform {

DownloadBar::DownloadBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ruvia-download-bar"));
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(8, 2, 8, 2);
    rows_->setSpacing(2);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    hide();
}

QString DownloadBar::progress_text(const QString& name, qint64 received, qint64 total) {
    const QString head = QStringLiteral("A transferir «%1»…").arg(name);
    if (total <= 0) {
        return head;
    }
    const qint64 percent = std::min<qint64>(100, received * 100 / total);
    return head + QStringLiteral(" %1 %").arg(percent);
}

void DownloadBar::track(QWebEngineDownloadRequest* request, const QString& name) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(row);
    auto* bar = new QProgressBar(row);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    bar->setMaximumWidth(160);
    // The bar shows no text; a screen reader names it after the file.
    bar->setAccessibleName(QStringLiteral("Progresso de «%1»").arg(name));
    layout->addWidget(label, 1);
    layout->addWidget(bar);
    rows_->addWidget(row);
    show();

    QPointer<QWebEngineDownloadRequest> guarded(request);
    auto update = [label, bar, guarded, name] {
        if (!guarded) {
            return;
        }
        const qint64 total = guarded->totalBytes();
        const qint64 received = guarded->receivedBytes();
        label->setText(progress_text(name, received, total));
        if (total > 0) {
            bar->setRange(0, 100);
            bar->setValue(static_cast<int>(std::min<qint64>(100, received * 100 / total)));
        } else {
            bar->setRange(0, 0); // busy: the size is not known
        }
    };
    update();
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, row, update);
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, row, update);
    ++running_;
    auto finished = std::make_shared<bool>(false);
    auto done = [this, row, finished] {
        if (*finished) {
            return;
        }
        *finished = true;
        row->deleteLater();
        if (--running_ == 0) {
            hide();
        }
    };
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, row, done);
    connect(request, &QObject::destroyed, row, done);
}

} // namespace ruvia::platform
