// The window's five pages as laid out before the window's code runs: named controls, input limits,
// trimming and wrapping, the wrapping rows and the page widths, and screenshots for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>
#include <optional>

#include "WindowTesting.h"
#include "forms/WindowForm.h"
#include "layouts/StackPanel.h"
#include "theme/Theme.h"
#include "widgets/Button.h"
#include "widgets/Ellipse.h"
#include "widgets/NumberBox.h"
#include "widgets/Path.h"
#include "widgets/TextBlock.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

const char* const kPages[] = {"PageHome", "PageAccount", "PageNews", "PageSettings", "PageLogs"};
const QChar kEllipsis(0x2026);
const QChar kBullet(0x2022);

// What a control shows as its text: a text block's or text box's text, or a button's own text or
// that of the text blocks inside it.
QString TextOf(QWidget* widget) {
    if (auto* text = qobject_cast<QLabel*>(widget)) return text->text();
    if (auto* box = qobject_cast<QLineEdit*>(widget)) return box->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) return box->toPlainText();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (!button->text().isEmpty()) return button->text();
        QStringList parts;
        for (TextBlock* part : button->findChildren<TextBlock*>())
            parts << part->text();
        return parts.join(u' ');
    }
    return {};
}

class LauncherPages : public test::FormTest {
  protected:
    // Shows one page as the window's code will: the others hidden.
    void ShowPage(const char* shown) {
        for (const char* page : kPages)
            Find(QString::fromLatin1(page))->setVisible(QLatin1StringView(page) == QLatin1StringView(shown));
        Settle();
    }

    void Settle() const {
        // Layouts settle over a few posted events (a scroll area resizes its content after it).
        for (int i = 0; i < 3; ++i)
            QTest::qWait(0);
    }
};

TEST_F(LauncherPages, NamedControlsStartAsLaidOut) {
    struct Named {
        const char* name;
        const QMetaObject* kind;
        bool visible;
        const char* classes;
        std::optional<const char*> text;
    };
    const QMetaObject* const textBlock = &TextBlock::staticMetaObject;
    const QMetaObject* const button = &Button::staticMetaObject;
    const QMetaObject* const border = &QFrame::staticMetaObject;
    const QMetaObject* const textBox = &QLineEdit::staticMetaObject;
    const QMetaObject* const number = &NumberBox::staticMetaObject;
    const Named controls[] = {
        // Home page.
        {"ServerLine", textBlock, true, "lead", "ПРОВЕРКА СЕРВЕРА…"},
        {"BuildTitle", textBlock, true, "label", "TUVIK · ФАЙЛЫ СБОРКИ И ОБНОВЛЕНИЯ"},
        {"CheckUpdates", button, true, "ghost", "ОБНОВИТЬ"},
        {"TileMc", textBlock, true, "value", "—"},
        {"TileEngine", textBlock, true, "value", "—"},
        {"TileEngineCaption", textBlock, true, "caption", "ДВИЖОК"},
        {"TileSize", textBlock, true, "value", "—"},
        {"TileFiles", textBlock, true, "value", "—"},
        {"TileMods", textBlock, true, "value", "—"},
        {"TileDate", textBlock, true, "value", "—"},
        {"ReleaseNotice", border, false, "notice", {}},
        {"ReleaseTitle", textBlock, true, "", ""},
        {"ReleaseBadge", textBlock, true, "", ""},
        {"ReleaseText", textBlock, true, "muted", ""},
        {"ReleaseDownload", button, true, "", "Скачать"},
        {"InstallCard", border, false, "card", {}},
        {"InstallDir", textBox, true, "", ""},
        {"InstallInfo", textBlock, true, "muted", ""},
        {"InstallGo", button, true, "primary", "УСТАНОВИТЬ"},
        {"InstallExisting", button, true, "", "Уже установлена — указать папку"},
        {"InstallCancel", button, true, "ghost", "Отмена"},
        {"ProgressText", textBlock, true, "", "Готов"},
        {"ProgressDetail", textBlock, true, "mono", ""},
        {"ProgressCancel", button, false, "danger", "Отмена"},
        {"ProgressBar", &QProgressBar::staticMetaObject, true, "", {}},
        {"ProgressCard", border, false, "", {}},
        {"HomeError", textBlock, false, "error", ""},
        {"MainButton", button, true, "primary", "ИГРАТЬ"},
        {"MainButtonText", textBlock, true, "", "ИГРАТЬ"},
        {"StopButton", button, false, "danger", "Закрыть игру"},
        {"PickInstallDir", button, true, "", "Папка установки"},
        {"PickInstallDirText", textBlock, true, "", "Папка установки"},
        {"VerifyFiles", button, true, "square", ""},
        {"GameDirDot", &Ellipse::staticMetaObject, true, "dot", {}},
        {"GameDirPill", textBlock, true, "", "Папка не выбрана"},
        {"ConnectBox", &QCheckBox::staticMetaObject, true, "", "Сразу зайти на сервер"},
        {"HomeNewsCard", border, false, "card", {}},
        {"AllNews", button, true, "ghost", "ВСЕ НОВОСТИ →"},
        {"HomeNewsTitle", textBlock, true, "h2", ""},
        {"HomeNewsDate", textBlock, true, "label", ""},
        {"HomeNewsSummary", textBlock, true, "muted", ""},
        // Account page.
        {"LoggedInPanel", &QWidget::staticMetaObject, false, "", {}},
        {"AccountAvatar", textBlock, true, "", ""},
        {"LoggedNick", textBlock, true, "h2", ""},
        {"LoggedUuid", textBlock, true, "mono", ""},
        {"LogoutButton", button, true, "", "Выйти"},
        {"LoginPanel", &StackPanel::staticMetaObject, true, "", {}},
        {"NickBox", textBox, true, "", ""},
        {"PassBox", textBox, true, "", ""},
        {"Pass2Box", textBox, false, "", ""},
        {"AuthError", textBlock, false, "error", ""},
        {"LoginButton", button, true, "primary", "ВОЙТИ"},
        {"ToggleRegister", button, true, "ghost", "Нет аккаунта? Регистрация"},
        // News page.
        {"NewsEmpty", textBlock, true, "muted", "Загрузка…"},
        {"NewsList", &StackPanel::staticMetaObject, true, "", {}},
        // Settings page.
        {"EngineVarnesk", &QRadioButton::staticMetaObject, true, "", "Varnesk (Rust)"},
        {"EngineJava", &QRadioButton::staticMetaObject, true, "", "Java (NeoForge)"},
        {"MinMem", number, true, "", ""},
        {"MaxMem", number, true, "", ""},
        {"WinW", number, true, "", ""},
        {"WinH", number, true, "", ""},
        {"JavaBox", textBox, true, "", ""},
        {"CloseOnLaunchBox", &QCheckBox::staticMetaObject, true, "",
         "Закрывать лаунчер после запуска игры (не занимает память в фоне)"},
        {"GameDirLine", textBlock, true, "mono", ""},
        {"OpenGameDir", button, true, "", "Открыть"},
        {"ChangeGameDir", button, true, "", "Указать другую…"},
        {"SaveSettings", button, true, "primary", "СОХРАНИТЬ"},
        {"SettingsMsg", textBlock, false, "error", ""},
        // Log page.
        {"CopyLogs", button, true, "", "Копировать"},
        {"LogBox", &QPlainTextEdit::staticMetaObject, true, "", ""},
    };
    QSet<QString> names;
    for (const Named& control : controls) {
        SCOPED_TRACE(control.name);
        const QString name = QString::fromLatin1(control.name);
        names << name;
        const QList<QWidget*> found = window_->findChildren<QWidget*>(name);
        ASSERT_EQ(found.size(), 1);
        QWidget* widget = found.front();
        EXPECT_TRUE(widget->metaObject()->inherits(control.kind)) << widget->metaObject()->className();
        EXPECT_EQ(widget->isHidden(), !control.visible);
        EXPECT_EQ(widget->property("class").toString(), QString::fromLatin1(control.classes));
        if (control.text) {
            EXPECT_EQ(TextOf(widget), QString::fromUtf8(*control.text));
        }
    }
    // With the frame's 17 the window has 87 named controls.
    EXPECT_EQ(names.size(), 70);

    // The pages start as the frame left them: only the home page shown.
    for (const char* page : kPages)
        EXPECT_EQ(Find(QString::fromLatin1(page))->isHidden(), QLatin1StringView(page) != u"PageHome")
            << page;
}

TEST_F(LauncherPages, ControlsTakeTheirFontsAndColours) {
    struct Look {
        const char* name;
        const char* family;
        int pixelSize;
        int weight;
        std::optional<QColor> colour;
    };
    const QColor fg(0xF5, 0xF5, 0xF5), fg2(0x8E, 0x93, 0x98);
    const Look looks[] = {
        {"homeTitle", "Geist", 92, QFont::DemiBold, {}},
        {"ServerLine", "JetBrains Mono", 12, QFont::Normal, fg2},
        {"ReleaseTitle", "Geist", 14, QFont::DemiBold, fg},
        {"ReleaseText", "Geist", 13, QFont::Normal, fg2},
        {"InstallDir", "JetBrains Mono", 12, QFont::Normal, {}},
        {"InstallInfo", "Geist", 13, QFont::Normal, fg2},
        {"ProgressText", "Geist", 14, QFont::Medium, fg},
        {"ProgressDetail", "JetBrains Mono", 12, QFont::Normal, fg2},
        {"MainButtonText", "JetBrains Mono", 13, QFont::Medium, QColor(0x0A, 0x0E, 0x11)},
        {"GameDirPill", "JetBrains Mono", 11, QFont::Normal, fg2},
        {"ConnectBox", "Geist", 13, QFont::Normal, {}},
        {"AccountAvatar", "Geist", 18, QFont::DemiBold, fg},
        {"LoggedUuid", "JetBrains Mono", 12, QFont::Normal, fg2},
        {"authAddress", "JetBrains Mono", 12, QFont::Normal, fg2},
        {"NickBox", "Geist", 14, QFont::Normal, {}},
        {"engineHint", "Geist", 13, QFont::Normal, fg2},
        {"JavaBox", "JetBrains Mono", 12, QFont::Normal, {}},
        {"GameDirLine", "JetBrains Mono", 12, QFont::Normal, fg},
        {"LogBox", "JetBrains Mono", 12, QFont::Normal, {}},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        QWidget* widget = Find(QString::fromLatin1(look.name));
        ASSERT_NE(widget, nullptr);
        widget->ensurePolished();
        EXPECT_EQ(QFontInfo(widget->font()).family(), QString::fromLatin1(look.family));
        EXPECT_EQ(widget->font().pixelSize(), look.pixelSize);
        EXPECT_EQ(widget->font().weight(), look.weight);
        if (look.colour) {
            EXPECT_EQ(widget->palette().color(QPalette::WindowText), *look.colour);
        }
    }
}

TEST_F(LauncherPages, HomePageReadsTopToBottom) {
    // The texts in order down the page, each below the one before.
    const char* const order[] = {"homeTitle",    "ServerLine",  "BuildTitle", "TileMc",     "TileFiles",
                                 "ProgressText", "ProgressBar", "MainButton", "GameDirPill"};
    int lastTop = -1;
    for (const char* name : order) {
        const QRect rect = RectIn(Find(QString::fromLatin1(name)));
        EXPECT_GT(rect.top(), lastTop) << name;
        lastTop = rect.top();
    }
    EXPECT_EQ(Find<TextBlock>(u"homeTitle"_s)->text(), u"Brenmark");
    EXPECT_EQ(Find<TextBlock>(u"homeTitle"_s)->property("class").toString(), u"hero");
    // "ОБНОВИТЬ" beside the build title; the tiles two rows of three, each value over its caption.
    EXPECT_EQ(RectIn(Find(u"CheckUpdates"_s)).center().y(), RectIn(Find(u"BuildTitle"_s)).center().y());
    const char* const tiles[] = {"TileMc", "TileEngine", "TileSize", "TileFiles", "TileMods", "TileDate"};
    const char* const captions[] = {"MINECRAFT", "ДВИЖОК", "РАЗМЕР", "ФАЙЛОВ", "МОДОВ", "СОБРАНО"};
    for (int i = 0; i < 6; ++i) {
        auto* value = Find<TextBlock>(QString::fromLatin1(tiles[i]));
        auto* caption = qobject_cast<TextBlock*>(value->parentWidget()->layout()->itemAt(1)->widget());
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), QString::fromUtf8(captions[i]));
        EXPECT_GT(RectIn(caption).top(), RectIn(value).bottom());
        EXPECT_EQ(RectIn(value).top(),
                  RectIn(Find(QString::fromLatin1(tiles[i % 3]))).top() +
                      (i / 3) * (RectIn(Find(u"TileFiles"_s)).top() - RectIn(Find(u"TileMc"_s)).top()));
    }
    // The tiles' boxes span the column exactly, 10 apart: the tile style's gap after each one
    // hangs outside the grid.
    const QRect column = RectIn(Find(u"homeColumn"_s));
    const QRect first = RectIn(Find(u"TileMc"_s)->parentWidget());
    const QRect second = RectIn(Find(u"TileEngine"_s)->parentWidget());
    const QRect last = RectIn(Find(u"TileDate"_s)->parentWidget());
    EXPECT_EQ(first.left(), column.left());
    EXPECT_EQ(last.right() - 10, column.right());
    EXPECT_EQ(second.left() - (first.right() - 10) - 1, 10);
    EXPECT_EQ(first.width(), second.width());
    EXPECT_EQ(RectIn(Find(u"TileEngine"_s)).top(), RectIn(Find(u"TileMc"_s)).top());
    EXPECT_GT(RectIn(Find(u"TileEngine"_s)).left(), RectIn(Find(u"TileMc"_s)).right());
    // An empty bar of thousandths under "Готов".
    auto* bar = Find<QProgressBar>(u"ProgressBar"_s);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(Find<QCheckBox>(u"ConnectBox"_s)->isChecked());
    // The icons of the row and their sizes.
    struct Icon {
        const char* button;
        const char* key;
        int side;
    };
    for (const Icon& icon : {Icon{"CheckUpdates", "IcoRefresh", 14},
                             Icon{"ReleaseDownload", "IcoDownload", 15}, Icon{"MainButton", "IcoPlay", 13},
                             Icon{"StopButton", "IcoStop", 12}, Icon{"PickInstallDir", "IcoFolder", 16},
                             Icon{"VerifyFiles", "IcoCheck", 18}, Icon{"LogoutButton", "IcoLogout", 15},
                             Icon{"OpenGameDir", "IcoFolder", 15}, Icon{"CopyLogs", "IcoCopy", 15}}) {
        SCOPED_TRACE(icon.button);
        auto* path = Find(QString::fromLatin1(icon.button))->findChild<Path*>();
        ASSERT_NE(path, nullptr);
        path->ensurePolished();
        EXPECT_EQ(path->Icon(), QString::fromLatin1(icon.key));
        EXPECT_EQ(path->ShapeSize(), QSize(icon.side, icon.side));
    }
    // The play glyph is filled with the primary ink, the stop glyph drawn in the danger text colour.
    EXPECT_EQ(Find(u"MainButton"_s)->findChild<Path*>()->Fill().color(), QColor(0x0A, 0x0E, 0x11));
    auto* stop = Find(u"StopButton"_s)->findChild<Path*>();
    stop->ensurePolished();
    EXPECT_EQ(stop->Fill().color(), QColor(0xFF, 0xA3, 0xA3));
    EXPECT_EQ(stop->Stroke().color(), QColor(0xFF, 0xA3, 0xA3));
    EXPECT_EQ(Find(u"MainButton"_s)->width(), 190);
    EXPECT_EQ(Find(u"CheckUpdates"_s)->toolTip(), u"Проверить обновления");
    EXPECT_EQ(Find(u"VerifyFiles"_s)->toolTip(), u"Проверить файлы");
}

TEST_F(LauncherPages, PageNeverWiderThan780AndLeftAligned) {
    for (const char* column : {"homeColumn", "newsColumn", "settingsColumn"}) {
        SCOPED_TRACE(column);
        QWidget* widget = Find(QString::fromLatin1(column));
        QWidget* page = widget->parentWidget();
        ShowPage(page->parentWidget()->parentWidget()->objectName().toLatin1().constData());
        window_->resize(1800, 900);
        Settle();
        EXPECT_EQ(widget->width(), 780);
        EXPECT_EQ(widget->x(), 0);
        window_->resize(900, 600);
        Settle();
        // Narrower than 780 at the minimum size: the column takes what the page has, less 10.
        EXPECT_LT(widget->width(), 780);
        EXPECT_EQ(widget->x(), 0);
        EXPECT_EQ(widget->width(), page->width() - 10);
    }
    // The server line stays within 600 and wraps.
    auto* server = Find<TextBlock>(u"ServerLine"_s);
    ShowPage("PageHome");
    server->setText(
        u"СЕРВЕР ОНЛАЙН · СБОРКА 4812 · MINECRAFT 1.21.1 · NEOFORGE 21.1.77 · ИГРОКОВ 12 ИЗ 100"_s);
    window_->resize(1800, 900);
    Settle();
    EXPECT_LE(server->width(), 600);
    EXPECT_GE(server->height(), 2 * 19);
}

TEST_F(LauncherPages, ActionRowWrapsWithTenPixelGaps) {
    auto* main = Find(u"MainButton"_s);
    auto* pick = Find(u"PickInstallDir"_s);
    auto* verify = Find(u"VerifyFiles"_s);
    window_->resize(900, 600);
    Settle();
    // At the minimum size the row fits on one line: 10 between buttons.
    EXPECT_EQ(pick->x() - (main->x() + main->width()), 10);
    EXPECT_EQ(verify->x() - (pick->x() + pick->width()), 10);
    EXPECT_EQ(RectIn(pick).center().y(), RectIn(main).center().y());
    // Narrower than the row (the stop button shown too), the buttons go on as a second line.
    Find(u"StopButton"_s)->show();
    Find(u"homeColumn"_s)->setMaximumWidth(main->width() + Find(u"StopButton"_s)->sizeHint().width() + 40);
    Settle();
    EXPECT_EQ(pick->x(), main->x());
    // Lines are as high as their tallest button (here the 46 of the square one, then the primary).
    EXPECT_EQ(RectIn(verify).top() - RectIn(main).bottom() - 1, 10);
    EXPECT_EQ(RectIn(pick).center().y(), RectIn(verify).center().y());
    EXPECT_EQ(verify->x() - (pick->x() + pick->width()), 10);
    // The row keeps 10 below its last line before the folder row's own 2.
    EXPECT_EQ(RectIn(Find(u"gameDirChip"_s)).top() - RectIn(verify).bottom() - 1, 10 + 2);
}

TEST_F(LauncherPages, LongSingleLinesEndInAnEllipsisWhileProseWraps) {
    const QString longPath =
        u"/home/player/Games/Brenmark/instances/main/with/a/folder/name/that/goes/on/and/on/for/ever"_s;
    const QString prose =
        u"В этой версии лаунчер быстрее проверяет файлы сборки, показывает скорость загрузки и "
        u"сам продолжает прерванную загрузку с того места, где она остановилась."_s;
    window_->resize(900, 600);
    for (const char* name : {"ReleaseNotice", "InstallCard", "HomeNewsCard", "ProgressCancel"})
        Find(QString::fromLatin1(name))->show();
    Find(u"LoggedInPanel"_s)->show();

    struct Single {
        const char* page;
        const char* name;
        int maxWidth;
    };
    for (const Single& single :
         {Single{"PageHome", "GameDirPill", 380}, Single{"PageHome", "ProgressDetail", 780},
          Single{"PageAccount", "LoggedUuid", 520}, Single{"PageAccount", "authAddress", 520}}) {
        SCOPED_TRACE(single.name);
        ShowPage(single.page);
        auto* text = Find<TextBlock>(QString::fromLatin1(single.name));
        text->setText(longPath + longPath);
        Settle();
        EXPECT_TRUE(text->ShownText().endsWith(kEllipsis)) << text->ShownText().toStdString();
        EXPECT_EQ(text->height(), text->sizeHint().height());  // one line
        EXPECT_LE(text->width(), single.maxWidth);
        QWidget* page = Find(QString::fromLatin1(single.page));
        EXPECT_LE(RectIn(text).right(), RectIn(page).right());
    }
    for (const Single& wrapped :
         {Single{"PageHome", "ReleaseText", 780}, Single{"PageHome", "InstallInfo", 780},
          Single{"PageHome", "HomeNewsTitle", 780}, Single{"PageHome", "HomeNewsSummary", 780},
          Single{"PageAccount", "accountHint", 520}, Single{"PageSettings", "GameDirLine", 780}}) {
        SCOPED_TRACE(wrapped.name);
        ShowPage(wrapped.page);
        auto* text = Find<TextBlock>(QString::fromLatin1(wrapped.name));
        if (QLatin1StringView(wrapped.name) != u"accountHint") text->setText(prose + u' ' + longPath);
        Settle();
        EXPECT_EQ(text->ShownText(), text->text());
        EXPECT_GT(text->height(), 1.5 * QFontMetricsF(text->font()).height());  // two lines at least
        EXPECT_LE(text->width(), wrapped.maxWidth);
    }
}

TEST_F(LauncherPages, AccountCardIsCentredAndTheFormStartsForSigningIn) {
    ShowPage("PageAccount");
    QWidget* card = Find(u"accountCard"_s);
    QWidget* page = Find(u"PageAccount"_s);
    EXPECT_EQ(card->width(), 520);
    EXPECT_NEAR(RectIn(card).center().x(), RectIn(page).center().x(), 1);
    EXPECT_NEAR(RectIn(card).center().y(), RectIn(page).center().y(), 1);
    EXPECT_EQ(Find<TextBlock>(u"accountHint"_s)->text(),
              u"Тот же ник и пароль, что на сайте brenmark.ru. Вход в лаунчере — это и вход на сервер.");
    EXPECT_EQ(Find<TextBlock>(u"authAddress"_s)->text(), u"https://auth.brenmark.ru");
    EXPECT_EQ(Find<TextBlock>(u"newsDomain"_s)->text(), u"BRENMARK.RU");
    // "ВОЙТИ" with the registration toggle beside it, 10 apart.
    QWidget* login = Find(u"LoginButton"_s);
    QWidget* toggle = Find(u"ToggleRegister"_s);
    EXPECT_EQ(toggle->x() - (login->x() + login->width()), 10);
    EXPECT_EQ(RectIn(toggle).center().y(), RectIn(login).center().y());
    EXPECT_TRUE(Find<QPushButton>(u"LoginButton"_s)->isDefault());
    auto* grid = qobject_cast<QGridLayout*>(Find(u"LoggedInPanel"_s)->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(Find(u"avatarDisc"_s)->size(), QSize(56, 56));
}

TEST_F(LauncherPages, EnterInTheSignInFormPressesTheSignInButton) {
    ShowPage("PageAccount");
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto* nick = Find<QLineEdit>(u"NickBox"_s);
    QSignalSpy clicked(Find<QPushButton>(u"LoginButton"_s), &QPushButton::clicked);
    nick->setFocus();
    QTest::keyClick(nick, Qt::Key_Return);
    QTest::keyClick(nick, Qt::Key_Enter);
    EXPECT_EQ(clicked.count(), 2);
    // Not while the form is hidden (signed in).
    Find(u"LoginPanel"_s)->hide();
    Find(u"LoggedInPanel"_s)->show();
    QTest::keyClick(window_.get(), Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(LauncherPages, TypingStopsAtTheLimitsAndPasswordsShowBullets) {
    ShowPage("PageAccount");
    Find(u"Pass2Box"_s)->show();
    struct Box {
        const char* name;
        int limit;
        const char* placeholder;
        bool password;
    };
    for (const Box& box : {Box{"NickBox", 16, "Ник", false}, Box{"PassBox", 128, "Пароль", true},
                           Box{"Pass2Box", 128, "Пароль ещё раз", true}}) {
        SCOPED_TRACE(box.name);
        auto* edit = Find<QLineEdit>(QString::fromLatin1(box.name));
        EXPECT_EQ(edit->placeholderText(), QString::fromUtf8(box.placeholder));
        edit->setFocus();
        const QString typed = QString(box.limit + 5, u'x');
        QTest::keyClicks(edit, typed);
        EXPECT_EQ(edit->text(), typed.left(box.limit));
        EXPECT_EQ(edit->displayText(), box.password ? QString(box.limit, kBullet) : typed.left(box.limit));
    }
}

TEST_F(LauncherPages, NumberBoxesStepWithinTheirBounds) {
    ShowPage("PageSettings");
    struct Bounds {
        const char* name;
        int minimum, maximum, step;
    };
    for (const Bounds& bounds : {Bounds{"MinMem", 512, 65536, 512}, Bounds{"MaxMem", 1024, 65536, 512},
                                 Bounds{"WinW", 640, 7680, 10}, Bounds{"WinH", 480, 4320, 10}}) {
        SCOPED_TRACE(bounds.name);
        auto* box = Find<NumberBox>(QString::fromLatin1(bounds.name));
        EXPECT_EQ(box->width(), 160);
        // Empty at first; the first step gives the minimum.
        EXPECT_EQ(box->Number(), std::nullopt);
        EXPECT_EQ(box->text(), u"");
        box->stepUp();
        EXPECT_EQ(box->Number(), bounds.minimum);
        box->stepUp();
        box->stepUp();
        EXPECT_EQ(box->Number(), bounds.minimum + 2 * bounds.step);
        EXPECT_EQ(box->text(), QString::number(bounds.minimum + 2 * bounds.step));
        box->SetNumber(bounds.minimum);
        box->stepDown();
        EXPECT_EQ(box->Number(), bounds.minimum);
        box->SetNumber(bounds.maximum);
        box->stepUp();
        EXPECT_EQ(box->Number(), bounds.maximum);
        box->SetNumber(bounds.maximum + 1);
        EXPECT_EQ(box->Number(), bounds.maximum);
        box->SetNumber(0);
        EXPECT_EQ(box->Number(), bounds.minimum);
        box->SetNumber(std::nullopt);
        EXPECT_EQ(box->Number(), std::nullopt);
        EXPECT_EQ(box->text(), u"");
    }
    // Whole numbers without group separators, whatever the locale; typing takes digits only.
    auto* memory = Find<NumberBox>(u"MaxMem"_s);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German));
    memory->setLocale(QLocale(QLocale::German));
    memory->SetNumber(65536);
    EXPECT_EQ(memory->text(), u"65536");
    QLocale::setDefault(before);
    memory->SetNumber(std::nullopt);
    memory->setFocus();
    QTest::keyClicks(memory, u"8,19x2"_s);
    EXPECT_EQ(memory->text(), u"8192");
    EXPECT_EQ(memory->Number(), 8192);
    // Too small a number typed in is raised to the minimum when the box is left.
    memory->selectAll();
    QTest::keyClicks(memory, u"100"_s);
    QTest::keyClick(memory, Qt::Key_Return);
    EXPECT_EQ(memory->Number(), 1024);
    EXPECT_EQ(memory->text(), u"1024");
}

TEST_F(LauncherPages, SettingsStartWithNothingChosen) {
    auto* varnesk = Find<QRadioButton>(u"EngineVarnesk"_s);
    auto* java = Find<QRadioButton>(u"EngineJava"_s);
    EXPECT_FALSE(varnesk->isChecked());
    EXPECT_FALSE(java->isChecked());
    ASSERT_NE(varnesk->group(), nullptr);
    EXPECT_EQ(varnesk->group(), java->group());
    EXPECT_EQ(varnesk->group()->objectName(), u"Engine");
    EXPECT_FALSE(Find<QCheckBox>(u"CloseOnLaunchBox"_s)->isChecked());
    EXPECT_EQ(Find<QLineEdit>(u"JavaBox"_s)->placeholderText(), u"Пусто — лаунчер скачает Java 25 сам");
    EXPECT_TRUE(Find<StackPanel>(u"NewsList"_s)->findChildren<QWidget*>().isEmpty());
    // One engine at a time.
    varnesk->setChecked(true);
    java->setChecked(true);
    EXPECT_FALSE(varnesk->isChecked());
}

TEST_F(LauncherPages, LogBoxScrollsSidewaysAndIsReadOnly) {
    ShowPage("PageLogs");
    auto* log = Find<QPlainTextEdit>(u"LogBox"_s);
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(log->font().family(), u"JetBrains Mono");
    EXPECT_EQ(log->font().pixelSize(), 12);
    // The card's header on top, the box filling the rest.
    QWidget* card = Find(u"PageLogs"_s);
    EXPECT_EQ(RectIn(log).top(), RectIn(Find(u"logHeader"_s)).bottom() + 1);
    EXPECT_EQ(RectIn(log).bottom(), RectIn(card).bottom() - 1 - 20);
    EXPECT_EQ(RectIn(Find(u"CopyLogs"_s)).top(), RectIn(Find(u"logHeader"_s)).top());

    const QString line = u"[12:00:01] [Render thread/INFO]: "_s + QString(400, u'x');
    log->setPlainText(line + u"\nsecond line"_s);
    Settle();
    EXPECT_EQ(log->document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_GT(log->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(log->horizontalScrollBar()->isVisible());
    // Typing changes nothing; the text can be selected and copied.
    log->setFocus();
    QTest::keyClicks(log, u"abc"_s);
    QTest::keyClick(log, Qt::Key_Backspace);
    EXPECT_EQ(log->toPlainText(), line + u"\nsecond line"_s);
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(log->textCursor().selectedText().size(), line.size() + 1 + 11);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), line + u"\nsecond line"_s);
}

TEST_F(LauncherPages, Screenshots) {
    for (const char* page : kPages) {
        ShowPage(page);
        const QString name = QString::fromLatin1(page).mid(4).toLower();
        window_->resize(1120, 720);
        Settle();
        test::SaveScreenshot(window_.get(), u"page-"_s + name + u".png"_s);
        window_->resize(900, 600);
        Settle();
        test::SaveScreenshot(window_.get(), u"page-"_s + name + u"-minimum.png"_s);
    }
    // Everything the code may show, with texts of the kind it writes, over the whole page.
    const char* const shown[] = {"ReleaseNotice", "InstallCard",  "ProgressCancel", "HomeError",
                                 "StopButton",    "HomeNewsCard", "LoggedInPanel",  "Pass2Box",
                                 "AuthError",     "SettingsMsg"};
    for (const char* name : shown)
        Find(QString::fromLatin1(name))->show();
    const std::pair<const char*, const char*> texts[] = {
        {"ReleaseTitle", "Лаунчер 2.4.0"},
        {"ReleaseBadge", "НОВОЕ"},
        {"ReleaseText", "Быстрее проверка файлов, продолжение прерванной загрузки и новый журнал игры."},
        {"InstallInfo", "Будет скачано 1 412 файлов, 1,4 ГБ. На диске свободно 212 ГБ."},
        {"ProgressText", "Обновление сборки…"},
        {"ProgressDetail", "312 / 1412 · 420 МБ / 1,4 ГБ · 12,5 МБ/с · mods/create-1.21.1-6.0.4.jar"},
        {"HomeError", "Нет связи с сервером"},
        {"MainButtonText", "ОБНОВИТЬ И ИГРАТЬ"},
        {"GameDirPill", "/home/player/Games/Brenmark/instances/main/with/a/long/path"},
        {"HomeNewsTitle", "Открытие нового сезона"},
        {"HomeNewsDate", "12.12.2026"},
        {"HomeNewsSummary",
         "Новый мир, новые правила и обновлённая сборка модов: всё, что нужно знать перед стартом."},
        {"AccountAvatar", "ST"},
        {"LoggedNick", "Steve"},
        {"LoggedUuid", "0f2a4c6e8a0b4c2d9e1f3a5b7c9d1e2f"},
        {"AuthError", "Неверный ник или пароль"},
        {"GameDirLine", "/home/player/Games/Brenmark"},
        {"SettingsMsg", "Сохранено"},
    };
    for (const auto& [name, text] : texts)
        Find<QLabel>(QString::fromLatin1(name))->setText(QString::fromUtf8(text));
    Find<QLineEdit>(u"InstallDir"_s)->setText(u"/home/player/Games/Brenmark"_s);
    Find<QLineEdit>(u"NickBox"_s)->setText(u"Steve"_s);
    Find<NumberBox>(u"MinMem"_s)->SetNumber(2048);
    Find<NumberBox>(u"MaxMem"_s)->SetNumber(8192);
    Find<QRadioButton>(u"EngineVarnesk"_s)->setChecked(true);
    Find<QPlainTextEdit>(u"LogBox"_s)
        ->setPlainText(
            u"[12:00:01] [main/INFO]: Loading Minecraft 1.21.1 with NeoForge 21.1.77 and 142 mods from the "
            u"game "
            "folder, which is a long line that does not wrap\n[12:00:02] [Render thread/WARN]: short line"_s);
    window_->resize(1120, 720);
    for (const char* page : kPages) {
        ShowPage(page);
        const QString name = QString::fromLatin1(page).mid(4).toLower();
        auto* scroll = qobject_cast<QScrollArea*>(Find(QString::fromLatin1(page)));
        if (!scroll) {
            test::SaveScreenshot(window_.get(), u"page-"_s + name + u"-filled.png"_s);
            continue;
        }
        // The whole scrolled content, on the window's background.
        QWidget* content = scroll->widget();
        QImage image(content->size(), QImage::Format_ARGB32);
        image.fill(Theme::Colour(u"Bg"));
        content->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(QStringLiteral(BRENMARK_SCREENSHOT_DIR) + u"/page-"_s + name + u"-filled.png"_s, "PNG");
    }
}

}  // namespace
}  // namespace brenmark
