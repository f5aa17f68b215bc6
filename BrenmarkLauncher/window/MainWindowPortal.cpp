// The portal view (build date, release notice, news) and the game log.
#include <QBoxLayout>
#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "community/Portal.h"
#include "layouts/StackPanel.h"
#include "service/LauncherService.h"
#include "theme/StyleClass.h"
#include "widgets/Button.h"
#include "widgets/TextBlock.h"
#include "window/Desktop.h"
#include "window/MainWindow.h"

namespace brenmark {
using namespace Qt::StringLiterals;

namespace {

// Fills the portal view and keeps the game log. LoadPortal makes two loads in turn, build
// information and then news, and a failure of the first does not stop the second. Log lines take a
// longer path: OnLog has AppendLog add them to a shared buffer under LogLock and posts
// ScheduleFlush to the window, whose timer lets FlushLog copy the whole buffer into the view.
// While the log page is hidden no flush is scheduled, and the lines wait in the buffer. The buffer
// keeps at most the newest 1000 entries.
constexpr std::size_t kMaxLogLines = 1000;
// Counted from the first line of a burst: ScheduleFlush does not restart a running timer, so a
// steady stream of lines cannot put the flush off forever.
constexpr int kFlushDelayMs = 300;
constexpr std::size_t kMaxNewsCards = 30;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString LocalTime(const DateTimeOffset& time, const QString& format) {
    // The time is taken as UTC and shown in the computer's zone: 22:30 UTC appears as 01:30 of the
    // next day at UTC+3.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.Utc.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime().toString(format);
}

QString Badge(const std::string& severity) {
    // The comparison is exact, so an empty, unknown or differently cased severity gets the plain
    // update label.
    if (severity == "critical") return u"критично"_s;
    if (severity == "high") return u"важно"_s;
    return u"обновление"_s;
}

// Only an absolute https address is offered to the browser.
std::optional<QUrl> ReleaseUrl(const std::string& text) {
    const QUrl url(Q(text), QUrl::StrictMode);
    // The host is tested separately because text such as "https:file" has the right scheme but
    // names no server.
    if (!url.isValid() || url.isRelative() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// The block is created without a parent; the layout it is added to gives it one, and with it an
// owner.
TextBlock* Line(const QString& text, QStringView styleClass, bool wrap) {
    auto* block = new TextBlock(text);
    StyleClass::Add(block, styleClass);
    block->setWordWrap(wrap);
    return block;
}

}  // namespace

QCoro::Task<> MainWindow::LoadPortal() {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    try {
        auto pending = Blocking([service] { return service->BuildInfoAsync(); });
        const std::optional<BuildInfo> info = co_await std::move(pending);
        if (!alive) co_return;
        if (info && info->GeneratedAtUtc)
            TileDate->setText(LocalTime(*info->GeneratedAtUtc, u"dd.MM.yyyy HH:mm"_s));
        // The notice is only ever shown here, never hidden, so a later load without a newer
        // release leaves it in place.
        if (info && info->LauncherRelease &&
            Portal::IsNewer(info->LauncherRelease->Version, brenmark::Settings::LauncherVersion())) {
            const LauncherRelease& release = *info->LauncherRelease;
            ReleaseNotice->show();
            ReleaseTitle->setText(u"Новая версия лаунчера: "_s + Q(release.Version));
            ReleaseBadge->setText(Badge(release.Severity));
            ReleaseText->setText(Q(release.Message));
            // A refused address hides the download button alone; the title, badge and text still
            // appear.
            ReleaseLink = ReleaseUrl(release.DownloadUrl);
            ReleaseDownload->setVisible(ReleaseLink.has_value());
        }
    } catch (...) {
        // Build information that cannot be loaded changes nothing on the screen.
    }
    // An exception skips the check inside the try block, so the window is tested again before the
    // next load.
    if (!alive) co_return;

    try {
        auto pending = Blocking([service] { return service->NewsAsync(); });
        const std::vector<NewsItem> news = co_await std::move(pending);
        if (!alive) co_return;
        NewsLoaded = true;
        // Old cards go only after the new list has arrived, so a failed request leaves them in
        // place. NewsEmpty is used right after this loop and so must not be a direct child of
        // NewsList.
        for (QWidget* card : NewsList->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete card;
        NewsEmpty->setText(u"Новостей пока нет"_s);
        NewsEmpty->setVisible(news.empty());
        // The layout is made on the first load and reused later. A list of 45 items yields 30
        // cards.
        if (!NewsList->layout()) new QVBoxLayout(NewsList);
        for (std::size_t i = 0; i < news.size() && i < kMaxNewsCards; ++i)
            NewsList->layout()->addWidget(NewsCard(news[i]));
        if (!news.empty()) {
            // Nothing is sorted here: the home page shows whichever item the service puts first.
            const NewsItem& latest = news.front();
            HomeNewsCard->show();
            HomeNewsTitle->setText(Q(latest.Title));
            HomeNewsDate->setText(latest.PublishedAtUtc ? LocalTime(*latest.PublishedAtUtc, u"dd.MM.yyyy"_s)
                                                        : QString());
            HomeNewsSummary->setText(Q(latest.Summary));
        }
    } catch (...) {
        if (!alive) co_return;
        NewsEmpty->setVisible(true);
        NewsEmpty->setText(u"Не удалось загрузить новости"_s);
    }
}

// Builds a card without a parent; LoadPortal's addWidget hands it over to NewsList, which later
// deletes it on a reload.
QWidget* MainWindow::NewsCard(const NewsItem& item) {
    auto* card = new QFrame;
    StyleClass::Add(card, u"card");
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    auto* column = new StackPanel;
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    cardLayout->addWidget(column);

    const QString date = item.PublishedAtUtc ? LocalTime(*item.PublishedAtUtc, u"dd.MM.yyyy"_s) : QString();
    rows->addWidget(Line((item.IsPinned ? u"ЗАКРЕПЛЕНО · "_s : QString()) + date, u"label", false));
    rows->addWidget(Line(Q(item.Title), u"h2", true));
    TextBlock* summary = Line(Q(item.Summary), u"muted", true);
    summary->setVisible(!summary->text().trimmed().isEmpty());
    rows->addWidget(summary);
    TextBlock* body = Line(Q(item.Body), u"muted", true);
    body->setContentsMargins(0, 6, 0, 0);
    body->hide();
    rows->addWidget(body);
    auto* toggle = new Button(u"Читать полностью"_s);
    StyleClass::Add(toggle, u"ghost");
    toggle->setVisible(!body->text().trimmed().isEmpty());
    rows->addWidget(toggle, 0, Qt::AlignLeft);
    // The card is the connection's context, and body and toggle sit inside it, so the lambda
    // cannot run after they are gone.
    connect(toggle, &QAbstractButton::clicked, card, [body, toggle] {
        // isHidden reflects the widget's own hidden flag, whereas isVisible would also be false
        // whenever a parent is hidden.
        const bool show = body->isHidden();
        body->setVisible(show);
        toggle->setText(show ? u"Свернуть"_s : u"Читать полностью"_s);
    });
    return card;
}

void MainWindow::OpenRelease() {
    if (ReleaseLink) desktop_->Open(*ReleaseLink);
}

// Touches no widget and takes the lock itself, so it can run off the UI thread. The entries of
// LogLineLengths must add up to the size of LogBuffer: an error line "ok" is stored as "! ok" plus
// a newline, length 5.
void MainWindow::AppendLog(Shared& shared, const LogLine& line) {
    const QString text = (line.IsError ? u"! "_s : QString()) + Q(line.Text) + u'\n';
    std::lock_guard guard(shared.LogLock);
    shared.LogBuffer += text;
    shared.LogLineLengths.push_back(std::int32_t(text.size()));
    // The oldest entry is cut from the front by its recorded length, so no search for line breaks
    // is needed and a text with several lines counts as one entry.
    while (shared.LogLineLengths.size() > kMaxLogLines) {
        shared.LogBuffer.remove(0, shared.LogLineLengths.front());
        shared.LogLineLengths.pop_front();
    }
    shared.LogDirty = true;
}

void MainWindow::OnLog(const LogLine& line) {
    AppendLog(*shared_, line);
    Post(shared_, [](MainWindow& window) { window.ScheduleFlush(); });
}

void MainWindow::ScheduleFlush() {
    // LogDirty stays set, so a flush made once the page is open still picks these lines up.
    if (PageLogs->isHidden()) return;
    if (!LogFlushTimer) {
        LogFlushTimer = new QTimer(this);
        LogFlushTimer->setSingleShot(true);
        LogFlushTimer->setInterval(kFlushDelayMs);
        connect(LogFlushTimer, &QTimer::timeout, this, [this] { FlushLog(); });
    }
    // Lines that arrive while a flush is pending go with it.
    if (!LogFlushTimer->isActive()) LogFlushTimer->start();
}

void MainWindow::FlushLog() {
    QString text;
    {
        std::lock_guard guard(shared_->LogLock);
        // Qt counts a final paragraph separator even in an empty document, hence the minus one.
        // Comparing sizes also catches a view whose text no longer matches the buffer although no
        // new line came.
        const qsizetype shown = LogBox->document()->characterCount() - 1;
        if (!shared_->LogDirty && shown == shared_->LogBuffer.size()) return;  // the view is current
        text = shared_->LogBuffer;  // shares the buffer's data; the copy itself is cheap
        // Cleared under the same lock as the copy: a line added later sets it again and is not
        // lost.
        shared_->LogDirty = false;
    }
    // The view is filled after the lock is released, so threads that log do not wait for the text
    // layout.
    LogBox->setPlainText(text);
    LogBox->moveCursor(QTextCursor::End);
}

void MainWindow::CopyLogToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    QString text;
    {
        std::lock_guard guard(shared_->LogLock);
        // Copies the buffer, not the view, so lines still waiting for a flush are included.
        text = shared_->LogBuffer;
    }
    clipboard->setText(text);
}

}  // namespace brenmark
