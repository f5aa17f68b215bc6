#pragma once
// What the window asks of the desktop: a folder from the system's folder dialog, and opening an
// address (a web page, a folder) with the desktop's handler. Tests put a stand-in here.
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace brenmark {

class Desktop {
  public:
    virtual ~Desktop() = default;

    // The local path of the folder the player chose, in a dialog that opens in `start`; none when
    // cancelled or not a local folder.
    virtual QCoro::Task<std::optional<QString>> PickFolder(QWidget* parent, const QString& title,
                                                           const QString& start) = 0;
    // Hands the address to the desktop; whether that worked is not told.
    virtual void Open(const QUrl& url) = 0;

    // The system's dialog and URL handler.
    static std::unique_ptr<Desktop> System();
};

}  // namespace brenmark
