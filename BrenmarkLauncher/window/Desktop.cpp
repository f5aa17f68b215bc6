/*
 * Implements the desktop interface with Qt: a folder dialog awaited through its finished signal,
 * and addresses handed to QDesktopServices. The implementing class stays local to this file, so
 * callers reach it only through the factory at the end.
 */
#include "window/Desktop.h"

#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace brenmark {
namespace {

class SystemDesktop final : public Desktop {
  public:
    QCoro::Task<std::optional<QString>> PickFolder(QWidget* parent, const QString& title,
                                                   const QString& start) override {
        // Opened without a nested event loop: the window keeps handling game output meanwhile.
        QPointer<QFileDialog> dialog = new QFileDialog(parent, title, start);
        // The selection is read after the dialog has closed, so closing must not delete it;
        // deleteLater below does that instead.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
        // The dialog dies with its parent, which may happen during the wait; the QPointer then
        // reads null instead of dangling.
        if (!dialog) co_return std::nullopt;
        std::optional<QString> chosen;
        const QList<QUrl> urls = dialog->selectedUrls();
        if (result == QDialog::Accepted && !urls.isEmpty() && urls.front().isLocalFile())
            chosen = urls.front().toLocalFile();
        dialog->deleteLater();
        co_return chosen;
    }

    void Open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

}  // namespace

std::unique_ptr<Desktop> Desktop::System() {
    return std::make_unique<SystemDesktop>();
}

}  // namespace brenmark
