#include "platform/qt/PageActionTexts.h"

#include <QAction>
#include <QWebEnginePage>
#include <utility>

namespace ruvia::platform {

void translate_page_actions(QWebEnginePage& page) {
    using A = QWebEnginePage;
    const std::pair<QWebEnginePage::WebAction, const char*> texts[] = {
        {A::Back, "Recuar"},
        {A::Forward, "Avançar"},
        {A::Stop, "Parar"},
        {A::Reload, "Recarregar"},
        {A::ReloadAndBypassCache, "Recarregar sem cache"},
        {A::Cut, "Cortar"},
        {A::Copy, "Copiar"},
        {A::Paste, "Colar"},
        {A::PasteAndMatchStyle, "Colar como texto simples"},
        {A::Undo, "Anular"},
        {A::Redo, "Refazer"},
        {A::SelectAll, "Seleccionar tudo"},
        {A::Unselect, "Desmarcar"},
        {A::OpenLinkInThisWindow, "Abrir a ligação nesta janela"},
        {A::OpenLinkInNewWindow, "Abrir a ligação numa nova janela"},
        {A::OpenLinkInNewTab, "Abrir a ligação num novo separador"},
        {A::OpenLinkInNewBackgroundTab, "Abrir a ligação num separador em segundo plano"},
        {A::CopyLinkToClipboard, "Copiar o endereço da ligação"},
        {A::DownloadLinkToDisk, "Transferir a ligação"},
        {A::CopyImageToClipboard, "Copiar a imagem"},
        {A::CopyImageUrlToClipboard, "Copiar o endereço da imagem"},
        {A::DownloadImageToDisk, "Transferir a imagem"},
        {A::CopyMediaUrlToClipboard, "Copiar o endereço do conteúdo"},
        {A::ToggleMediaControls, "Mostrar os controlos"},
        {A::ToggleMediaLoop, "Repetir"},
        {A::ToggleMediaPlayPause, "Reproduzir/pausa"},
        {A::ToggleMediaMute, "Sem som"},
        {A::DownloadMediaToDisk, "Transferir o conteúdo"},
        {A::InspectElement, "Inspeccionar"},
        {A::ExitFullScreen, "Sair do ecrã inteiro"},
        {A::SavePage, "Guardar a página"},
        {A::ViewSource, "Ver o código da página"},
    };
    for (const auto& [action, text] : texts) {
        if (QAction* a = page.action(action)) {
            a->setText(QString::fromUtf8(text));
        }
    }
}

} // namespace ruvia::platform
