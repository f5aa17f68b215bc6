#include "forms/WindowForm.h"

#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>

#include <string_view>

#include "Deployment.h"
#include "theme/Theme.h"
#include "ui_AccountPage.h"
#include "ui_HomePage.h"
#include "ui_LogPage.h"
#include "ui_MainWindow.h"
#include "ui_NewsPage.h"
#include "ui_SettingsPage.h"

namespace brenmark {
namespace {

// Room kept around a control scrolled into view, as Qt keeps it.
constexpr int kViewMargin = 50;

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The authentication server as the player knows it: scheme and host (and a port, if any), no path.
QString AuthAddress() {
    const QUrl base(FromView(Deployment::AuthBase));
    return base.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::StripTrailingSlash);
}

}  // namespace

WindowForm::WindowForm(QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::MainWindow>()),
      home_(std::make_unique<Ui::HomePage>()),
      account_(std::make_unique<Ui::AccountPage>()),
      news_(std::make_unique<Ui::NewsPage>()),
      settings_(std::make_unique<Ui::SettingsPage>()),
      log_(std::make_unique<Ui::LogPage>()) {
    // The style sheet paints the window's background.
    setAttribute(Qt::WA_StyledBackground);
    ui_->setupUi(this);
    home_->setupUi(ui_->pageHomeContent);
    account_->setupUi(ui_->pageAccountContent);
    news_->setupUi(ui_->pageNewsContent);
    settings_->setupUi(ui_->pageSettingsContent);
    log_->setupUi(ui_->PageLogs);

    // Fixed texts that come from the deployment: the community's domain and the sign-in server.
    const QString domain = FromView(Deployment::ServerHost);
    account_->accountHint->setText(QStringLiteral("Тот же ник и пароль, что на сайте ") + domain.toLower() +
                                   QStringLiteral(". Вход в лаунчере — это и вход на сервер."));
    account_->authAddress->setText(AuthAddress());
    news_->newsDomain->setText(domain.toUpper());

    // The forms' own style sheets name the theme's colours by key.
    Theme::ResolveStyleSheets(this);

    // Opens in the middle of its screen.
    if (const QScreen* display = screen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), display->availableGeometry()));
}

WindowForm::~WindowForm() = default;

bool WindowForm::focusNextPrevChild(bool next) {
    if (!QWidget::focusNextPrevChild(next)) return false;
    // Qt scrolls a page only for Tab pressed inside it, and for a text box only as far as its
    // cursor: Tab from the rail into the foot of a page, or onto a box at the fold, would leave
    // the control, or the edge where its focus shows, out of sight.
    QWidget* focused = focusWidget();
    QScrollArea* page = nullptr;
    for (QWidget* up = focused; up && !page; up = up->parentWidget())
        page = qobject_cast<QScrollArea*>(up);
    if (page && page->widget() && page->widget()->isAncestorOf(focused)) {
        const QPoint centre = focused->mapTo(page->widget(), focused->rect().center());
        page->ensureVisible(centre.x(), centre.y(), focused->width() / 2 + kViewMargin,
                            focused->height() / 2 + kViewMargin);
    }
    return true;
}

}  // namespace brenmark
