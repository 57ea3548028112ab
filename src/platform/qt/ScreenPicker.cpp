#include "platform/qt/ScreenPicker.h"

#include "platform/qt/RememberedChoices.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
#include <QWebEngineDesktopMediaRequest>
#endif

namespace ruvia::platform {

namespace {

// The engine names screens in English ("Entire screen"): here they are numbered in Portuguese.
class ScreenNames final : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) {
            return QIdentityProxyModel::data(index, role);
        }
        if (rowCount() == 1) {
            return QStringLiteral("Todo o ecrã");
        }
        return QStringLiteral("Ecrã %1").arg(index.row() + 1);
    }
};

} // namespace

ScreenPicker::ScreenPicker(QWebEngineProfile* profile)
    : QObject(profile), chooser_(&ScreenPicker::choose_with_dialog) {
    setObjectName(QStringLiteral("ruvia-screen-picker"));
}

std::optional<ScreenPicker::Choice> ScreenPicker::choose_with_dialog(QWidget* parent,
                                                                     const QString& origin,
                                                                     QAbstractItemModel* screens,
                                                                     QAbstractItemModel* windows) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ruvia-screen-picker-dialog"));
    dialog.setWindowTitle(QStringLiteral("Partilhar o ecrã"));
    dialog.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro = new QLabel(QStringLiteral("Escolha o que partilhar com %1:").arg(origin));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* buttons = new QDialogButtonBox;
    QPushButton* share =
        buttons->addButton(QStringLiteral("Partilhar"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    share->setEnabled(false);
    cancel->setDefault(true);
    std::optional<Choice> choice;
    QListView* lists[2] = {};
    const auto add_list = [&](const QString& heading, QAbstractItemModel* model, bool window) {
        layout->addWidget(new QLabel(heading));
        auto* list = new QListView;
        list->setObjectName(window ? QStringLiteral("janelas") : QStringLiteral("ecras"));
        list->setModel(model);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        layout->addWidget(list);
        lists[window ? 1 : 0] = list;
        QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, &dialog,
                         [&, window](const QModelIndex& current) {
                             if (!current.isValid()) {
                                 return;
                             }
                             // One choice across both lists.
                             lists[window ? 0 : 1]->clearSelection();
                             choice = Choice{window, current.row()};
                             share->setEnabled(true);
                         });
        QObject::connect(list, &QListView::doubleClicked, &dialog, &QDialog::accept);
    };
    auto* screen_names = new ScreenNames(&dialog);
    screen_names->setSourceModel(screens);
    add_list(QStringLiteral("Ecrãs"), screen_names, false);
    add_list(QStringLiteral("Janelas"), windows, true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.resize(420, 420);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return choice;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)

bool ScreenPicker::available() {
    return true;
}

void ScreenPicker::watch(QWebEnginePage* page, QWidget* window) {
    QPointer<QWidget> guarded(window);
    connect(page, &QWebEnginePage::desktopMediaRequested, this,
            [this, page, guarded](const QWebEngineDesktopMediaRequest& request) {
                const std::optional<Choice> choice =
                    chooser_ ? chooser_(guarded, RememberedChoices::origin_of(page->url()),
                                        request.screensModel(), request.windowsModel())
                             : std::nullopt;
                QAbstractItemModel* model =
                    choice && choice->window ? request.windowsModel() : request.screensModel();
                const QModelIndex index = choice ? model->index(choice->row, 0) : QModelIndex();
                if (!index.isValid()) {
                    request.cancel();
                } else if (choice->window) {
                    request.selectWindow(index);
                } else {
                    request.selectScreen(index);
                }
            });
}

#else

bool ScreenPicker::available() {
    return false;
}

void ScreenPicker::watch(QWebEnginePage*, QWidget*) {} // the engine shares the whole screen

#endif

} // namespace ruvia::platform
