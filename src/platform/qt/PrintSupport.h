#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QPrinter;
class QWebEngineView;
class QWidget;

namespace ruvia::platform {

/// Printing a window's page: window.print() and Ctrl+P open the system's print dialog and print
/// the page on the printer chosen there; a cancelled dialog prints nothing. One job at a time.
class PrintSupport final : public QObject {
    Q_OBJECT
  public:
    /// Sets up printer for the job; false cancels it. The default is the print dialog.
    using ChoosePrinter = std::function<bool(QWidget* parent, QPrinter& printer)>;

    PrintSupport(QWebEngineView* view, QWidget* window);
    ~PrintSupport() override;

    void set_printer_chooser(ChoosePrinter choose) { choose_ = std::move(choose); }
    void print();

  Q_SIGNALS:
    /// After each job that reached the printer.
    void printed(bool success);

  private:
    QWebEngineView* view_;
    QWidget* window_;
    ChoosePrinter choose_;
    std::unique_ptr<QPrinter> printer_; // alive until the engine has finished the job
};

} // namespace ruvia::platform
