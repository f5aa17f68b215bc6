// The release notice, the news page and the game log.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

#include "WindowHarness.h"
#include "widgets/TextBlock.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

using test::WaitFor;
using test::WindowTest;

std::string Release(const std::string& version, const std::string& severity, const std::string& url) {
    std::string release =
        R"({"version":")" + version + R"(","message":"Исправлены вылеты","downloadUrl":")" + url + "\"";
    // An empty severity leaves the key out altogether, which is how the 3.0.0 case gets the
    // ordinary badge.
    if (!severity.empty()) release += R"(,"severity":")" + severity + "\"";
    // The release object is still open here; the closing "}}" ends both it and the outer object.
    return R"({"version":7,"generatedAtUtc":"2026-03-05T10:20:00Z","filesCount":1,"modsCount":0,"launcherRelease":)" +
           release + "}}";
}

TEST_F(WindowTest, ReleaseNoticeBySeverityAndLink) {
    struct Case {
        const char* version;
        const char* severity;
        const char* url;
        bool notice;
        const char* badge;
        bool download;
    };
    // Severity is matched by exact case: "critical" gets its own badge, "Critical" falls back to
    // the ordinary one. Only the https links get a download button; the http and the relative one
    // do not. Version 2.3.0 gives no notice however severe, 2.3.1 does.
    const Case cases[] = {
        {"2.3.1", "critical", "https://brenmark.test/download", true, "критично", true},
        {"2.3.1", "Critical", "https://brenmark.test/download", true, "обновление", true},
        {"2.4.0", "high", "http://brenmark.test/download", true, "важно", false},
        {"3.0.0", "", "/download", true, "обновление", false},
        {"2.3.0", "critical", "https://brenmark.test/download", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + std::string(" ") + c.severity + " " + c.url);
        community.SetVersion(Release(c.version, c.severity, c.url));
        // The script outlives each window of the loop, so a link opened in an earlier case would
        // be counted again.
        desktop->Opened.clear();
        Open();
        EXPECT_EQ(Shown("ReleaseNotice"), c.notice);
        EXPECT_NE(TextOf("TileDate"), u"—");  // the build date, in local time
        if (c.notice) {
            EXPECT_EQ(TextOf("ReleaseTitle"), u"Новая версия лаунчера: "_s + QString::fromLatin1(c.version));
            EXPECT_EQ(TextOf("ReleaseBadge"), QString::fromUtf8(c.badge));
            EXPECT_EQ(TextOf("ReleaseText"), u"Исправлены вылеты");
            EXPECT_EQ(Shown("ReleaseDownload"), c.download);
        }
        // Pressed in every case, even where the button is not shown: a refused link must not reach
        // the desktop by this way either.
        Click("ReleaseDownload");
        if (c.download) {
            ASSERT_EQ(desktop->Opened.size(), 1);
            EXPECT_EQ(desktop->Opened.front(), QUrl(QString::fromLatin1(c.url)));
        } else {
            EXPECT_TRUE(desktop->Opened.isEmpty());
        }
        Close();
    }
}

// Flags that are false leave their keys out. The day is n % 28 + 1, which stays within February
// for any n from 0 up: 8 gives "09", 9 gives "10" and 28 starts again at "01".
std::string NewsItem(int n, bool pinned, bool dated, const std::string& body) {
    std::string item = R"({"id":")" + std::to_string(n) + R"(","title":"Новость )" + std::to_string(n) +
                       R"(","summary":"Кратко )" + std::to_string(n) + R"(","body":")" + body + "\"";
    if (dated)
        item += R"(,"publishedAtUtc":"2026-02-)" + std::string(n % 28 + 1 < 10 ? "0" : "") +
                std::to_string(n % 28 + 1) + R"(T12:00:00Z")";
    if (pinned) item += R"(,"isPinned":true)";
    return item + "}";
}

TEST_F(WindowTest, FortyNewsItemsGiveThirtyCards) {
    // Item 0 alone is pinned, undated and has a body; the other 39 are dated and have an empty
    // one.
    std::string news = "[" + NewsItem(0, true, false, "Полный текст");
    for (int n = 1; n < 40; ++n)
        news += "," + NewsItem(n, false, true, "");
    community.SetNews(news + "]");
    Open();
    Click("NavNews");
    QWidget* list = Find("NewsList");
    // Direct children only, since frames nested inside a card would be counted as cards too.
    const QList<QFrame*> cards = list->findChildren<QFrame*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(cards.size(), 30);
    EXPECT_FALSE(Shown("NewsEmpty"));

    // The pinned item comes first: no date after its mark, a body behind a toggle.
    QFrame* pinned = cards.front();
    const QList<TextBlock*> texts = pinned->findChildren<TextBlock*>();
    // The texts are told apart by position: mark and date, title, summary, body. The count must
    // hold before they are indexed.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0]->text(), u"ЗАКРЕПЛЕНО · ");
    EXPECT_EQ(texts[1]->text(), u"Новость 0");
    EXPECT_EQ(texts[2]->text(), u"Кратко 0");
    EXPECT_EQ(texts[3]->text(), u"Полный текст");
    // isHidden() reads the widget's own state, so the result does not depend on whether the page
    // around it is on screen.
    EXPECT_TRUE(texts[3]->isHidden());
    auto* toggle = pinned->findChild<QAbstractButton*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), u"Читать полностью");
    toggle->click();
    EXPECT_FALSE(texts[3]->isHidden());
    EXPECT_EQ(toggle->text(), u"Свернуть");
    toggle->click();
    EXPECT_TRUE(texts[3]->isHidden());
    EXPECT_EQ(toggle->text(), u"Читать полностью");
    // An item without a body has no toggle to show.
    EXPECT_TRUE(cards[1]->findChild<QAbstractButton*>()->isHidden());
    // Item 1 is dated 2 February; a dot is enough to show that a formatted date is there.
    EXPECT_TRUE(cards[1]->findChildren<TextBlock*>()[0]->text().contains(u'.'));

    EXPECT_TRUE(Shown("HomeNewsCard"));
    EXPECT_EQ(TextOf("HomeNewsTitle"), u"Новость 0");
    EXPECT_EQ(TextOf("HomeNewsDate"), u"");
}

TEST_F(WindowTest, EmptyNewsSayThereAreNone) {
    community.SetNews("[]");
    Open();
    EXPECT_EQ(TextOf("NewsEmpty"), u"Новостей пока нет");
    EXPECT_TRUE(Shown("NewsEmpty"));
    EXPECT_FALSE(Shown("HomeNewsCard"));
    EXPECT_TRUE(Find("NewsList")->findChildren<QFrame*>(Qt::FindDirectChildrenOnly).isEmpty());
}

class LogTest : public WindowTest {
  protected:
    void SetUp() override { Open(false); }
    QPlainTextEdit* Box() { return Find<QPlainTextEdit>("LogBox"); }
    // Both ends are included, as in Expected, so the same pair of numbers describes what was sent
    // and what is shown.
    void Lines(int from, int to) {
        for (int n = from; n <= to; ++n)
            window->OnLog(LogLine{false, "line " + std::to_string(n)});
    }
    // Delivers what the window has queued and waits until none of its timers runs: a flush that
    // is to come has come by then.
    bool Flushed() {
        // Queued calls go first because they may start a timer; otherwise the timers could all
        // look idle before the flush was even scheduled.
        QCoreApplication::sendPostedEvents();
        return WaitFor([&] {
            const QList<QTimer*> timers = window->findChildren<QTimer*>();
            return std::none_of(timers.begin(), timers.end(),
                                [](const QTimer* timer) { return timer->isActive(); });
        });
    }
    static QString Expected(int from, int to) {
        QString text;
        for (int n = from; n <= to; ++n)
            text += u"line "_s + QString::number(n) + u'\n';
        return text;
    }
};

// The limit is met in both ways: 1001 lines collected while the page is hidden leave 2 to 1001,
// and 5000 more while it is shown leave 5002 to 6001.
TEST_F(LogTest, KeepsTheLastThousandLines) {
    Lines(1, 1001);
    Click("NavLogs");
    EXPECT_EQ(Box()->toPlainText(), Expected(2, 1001));
    Lines(1002, 6001);  // a burst
    ASSERT_TRUE(WaitFor([&] { return Box()->toPlainText().endsWith(u"line 6001\n"_s); }));
    EXPECT_EQ(Box()->toPlainText(), Expected(5002, 6001));
}

TEST_F(LogTest, ErrorLinesCarryAMark) {
    window->OnLog(LogLine{true, "boom"});
    window->OnLog(LogLine{false, "fine"});
    Click("NavLogs");
    EXPECT_EQ(Box()->toPlainText(), u"! boom\nfine\n");
    Click("CopyLogs");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"! boom\nfine\n");
}

TEST_F(LogTest, HiddenPageCollectsAndShowsAtOnceWhenOpened) {
    Lines(1, 3);
    // Without this wait the empty box would prove nothing, as an update might still be on its way.
    ASSERT_TRUE(Flushed());
    EXPECT_TRUE(Box()->toPlainText().isEmpty());
    Click("NavLogs");
    EXPECT_EQ(Box()->toPlainText(), Expected(1, 3));
    EXPECT_TRUE(Box()->textCursor().atEnd());

    // Nothing new: the view, caret and selection stay as the player left them.
    QTextCursor start = Box()->textCursor();
    start.setPosition(0);
    // Selects the first four characters, "line". Setting the text anew on return would lose this
    // selection.
    start.setPosition(4, QTextCursor::KeepAnchor);
    Box()->setTextCursor(start);
    Click("NavHome");
    Click("NavLogs");
    EXPECT_EQ(Box()->textCursor().selectionStart(), 0);
    EXPECT_EQ(Box()->textCursor().selectionEnd(), 4);
}

TEST_F(LogTest, ABurstWhileShownCostsOneUpdate) {
    Lines(1, 1);
    QSignalSpy changes(Box(), &QPlainTextEdit::textChanged);
    Click("NavLogs");
    const qsizetype perUpdate = changes.count();
    ASSERT_GT(perUpdate, 0);
    changes.clear();
    Lines(2, 51);
    ASSERT_TRUE(WaitFor([&] { return Box()->toPlainText().endsWith(u"line 51\n"_s); }));
    // A second, late flush would add its signals after the last line is already visible, so the
    // count is read only once no timer runs.
    ASSERT_TRUE(Flushed());
    EXPECT_EQ(changes.count(), perUpdate);
    EXPECT_EQ(Box()->toPlainText(), Expected(1, 51));
    EXPECT_TRUE(Box()->textCursor().atEnd());
}

// Four writers send 2000 lines, of which the box keeps 1000. Which ones remain depends on
// scheduling, so each line is only checked to be one of the four possible texts; odd writers send
// errors and carry the mark.
TEST_F(LogTest, LinesFromOtherThreadsArriveWhole) {
    Click("NavLogs");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([this, t] {
            for (int n = 0; n < 500; ++n)
                window->OnLog(LogLine{t % 2 == 1, "writer " + std::to_string(t)});
        });
    // A std::thread destroyed while still joinable ends the program, so the joins come before any
    // assertion that can leave the test.
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE(WaitFor([&] { return Box()->toPlainText().count(u'\n') == 1000; }));
    for (const QString& line : Box()->toPlainText().split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line == u"writer 0" || line == u"! writer 1" || line == u"writer 2" ||
                    line == u"! writer 3")
            << line.toStdString();
}

}  // namespace
}  // namespace brenmark
