// The main window's frame: window properties, named controls, the decoration layers, the rail's
// states and the screenshot for review.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFrame>
#include <QIcon>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

#include "WindowTesting.h"
#include "forms/WindowForm.h"
#include "theme/StyleClass.h"
#include "widgets/Button.h"
#include "widgets/DotGrid.h"
#include "widgets/Ellipse.h"
#include "widgets/Path.h"
#include "widgets/TextBlock.h"
#include "widgets/Visual.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

const QColor kFg(0xF5, 0xF5, 0xF5), kFg2(0x8E, 0x93, 0x98), kFg3(0x6B, 0x70, 0x76);
const QColor kSuccess(0x4F, 0xCE, 0x74), kDanger(0xF1, 0x4D, 0x4C);

class LauncherWindow : public test::FormTest {
  protected:
    // The four layers under the layout grid, bottom first.
    QList<QWidget*> Decorations() const {
        QList<QWidget*> layers;
        for (QWidget* child : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->objectName() != u"layoutGrid") layers << child;
        return layers;
    }
};

TEST_F(LauncherWindow, OpensWithTitleSizesAndIconInTheMiddleOfTheScreen) {
    EXPECT_EQ(window_->windowTitle(), u"Brenmark");
    EXPECT_EQ(window_->size(), QSize(1120, 720));
    EXPECT_EQ(window_->minimumSize(), QSize(900, 600));
    const QPoint offset = window_->geometry().center() - window_->screen()->availableGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
    const QList<QSize> sizes = window_->windowIcon().availableSizes();
    for (int side : {16, 24, 32, 48, 64, 256})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}

TEST_F(LauncherWindow, NamedControlsStartAsLaidOut) {
    struct Named {
        const char* name;
        const QMetaObject* kind;
        bool visible;
        const char* classes;
        std::optional<QString> text;
    };
    const Named controls[] = {
        {"NavHome", &Button::staticMetaObject, true, "nav active", {}},
        {"NavLogs", &Button::staticMetaObject, true, "nav", {}},
        {"NavNews", &Button::staticMetaObject, true, "nav", {}},
        {"NavAccount", &Button::staticMetaObject, true, "nav", {}},
        {"NavSettings", &Button::staticMetaObject, true, "nav", {}},
        {"ProfileCard", &Button::staticMetaObject, true, "", {}},
        {"ProfileAvatar", &TextBlock::staticMetaObject, true, "", u"?"_s},
        {"ProfileNick", &TextBlock::staticMetaObject, true, "", u"Гость"_s},
        {"ProfileSub", &TextBlock::staticMetaObject, true, "mono", u""_s},
        {"OnlineDot", &Ellipse::staticMetaObject, true, "dot", {}},
        {"OnlineText", &TextBlock::staticMetaObject, true, "", u"Проверка сервера…"_s},
        {"PageHome", &QScrollArea::staticMetaObject, true, "", {}},
        {"PageAccount", &QScrollArea::staticMetaObject, false, "", {}},
        {"PageNews", &QScrollArea::staticMetaObject, false, "", {}},
        {"PageSettings", &QScrollArea::staticMetaObject, false, "", {}},
        {"PageLogs", &QFrame::staticMetaObject, false, "card", {}},
        {"VersionLine", &TextBlock::staticMetaObject, true, "", u""_s},
    };
    for (const Named& control : controls) {
        SCOPED_TRACE(control.name);
        QWidget* widget = Find(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->metaObject()->inherits(control.kind)) << widget->metaObject()->className();
        EXPECT_EQ(widget->isVisibleTo(window_.get()), control.visible);
        EXPECT_EQ(widget->property("class").toString(), QString::fromLatin1(control.classes));
        if (control.text) {
            EXPECT_EQ(static_cast<TextBlock*>(widget)->text(), *control.text);
        }
    }
    // Each page holds its own form.
    for (const char* page : {"PageHome", "PageAccount", "PageNews", "PageSettings"})
        EXPECT_NE(Find<QScrollArea>(QString::fromLatin1(page))->widget()->layout(), nullptr) << page;
    EXPECT_NE(Find(u"PageLogs"_s)->layout(), nullptr);
}

TEST_F(LauncherWindow, RailHoldsItsButtonsInOrderWithTooltipsAndIcons) {
    struct Entry {
        const char* name;
        const char* tooltip;
        const char* icon;
    };
    const Entry rail[] = {{"NavHome", "Сборка", "IcoHome"},
                          {"NavLogs", "Журнал игры", "IcoTerminal"},
                          {"NavNews", "Новости", "IcoGlobe"},
                          {"NavAccount", "Аккаунт", "IcoLogin"},
                          {"NavSettings", "Настройки", "IcoSliders"}};
    int lastTop = -1;
    for (const Entry& entry : rail) {
        SCOPED_TRACE(entry.name);
        auto* button = Find<Button>(QString::fromLatin1(entry.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(entry.tooltip));
        auto* icon = button->findChild<Path*>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->Icon(), QString::fromLatin1(entry.icon));
        EXPECT_EQ(button->size(), QSize(40, 46));  // 40 x 40 and 3 above and below
        const int top = RectIn(button).top();
        EXPECT_GT(top, lastTop);
        lastTop = top;
    }
    // The separator sits between the news and account buttons.
    const QRect separator = RectIn(Find(u"railSeparator"_s));
    EXPECT_EQ(separator.height(), 17);
    EXPECT_GT(separator.top(), RectIn(Find(u"NavNews"_s)).bottom());
    EXPECT_LT(separator.bottom(), RectIn(Find(u"NavAccount"_s)).top());
}

TEST_F(LauncherWindow, DecorationLayersLetThePointerThrough) {
    const QList<QWidget*> layers = Decorations();
    ASSERT_EQ(layers.size(), 4);
    EXPECT_TRUE(qobject_cast<Visual*>(layers[0]));
    EXPECT_TRUE(qobject_cast<Path*>(layers[1]));
    EXPECT_TRUE(qobject_cast<Path*>(layers[2]));
    EXPECT_TRUE(qobject_cast<DotGrid*>(layers[3]));
    for (QWidget* layer : layers) {
        EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents))
            << layer->objectName().toStdString();
        EXPECT_EQ(layer->width(), window_->width());
        EXPECT_EQ(RectIn(layer).bottom(), window_->height() - 1);
    }
    EXPECT_EQ(layers[1]->height(), 330);
    EXPECT_EQ(layers[2]->height(), 220);

    // Wherever the pointer is, the widget under it belongs to the layout grid.
    QWidget* grid = Find(u"layoutGrid"_s);
    for (const QPoint at : {QPoint(5, 5), QPoint(560, 700), QPoint(1100, 400), QPoint(300, 650)}) {
        QWidget* hit = window_->childAt(at);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit == grid || grid->isAncestorOf(hit)) << hit->objectName().toStdString();
    }
    // A click over the waves reaches the rail button drawn above them.
    auto* logs = Find<Button>(u"NavLogs"_s);
    QSignalSpy clicked(logs, &QPushButton::clicked);
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, RectIn(logs).center());
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(LauncherWindow, FrameKeepsItsPlaceAtTheMinimumSize) {
    window_->resize(800, 500);  // held at the minimum
    QTest::qWait(0);
    EXPECT_EQ(window_->size(), QSize(900, 600));
    const QRect rail = RectIn(Find(u"rail"_s));
    EXPECT_EQ(rail.left(), 16);
    EXPECT_NEAR(rail.center().y(), window_->height() / 2, 1);
    const QRect topBar = RectIn(Find(u"topBar"_s));
    EXPECT_EQ(topBar.top(), 16);
    EXPECT_EQ(topBar.right(), window_->width() - 17);
    const QRect chip = RectIn(Find(u"versionChip"_s));
    EXPECT_EQ(chip.bottom(), window_->height() - 17);
    EXPECT_EQ(chip.right(), window_->width() - 17);
    // The page host takes what is left between them, 12 below the bar and 12 above the chip.
    const QRect home = RectIn(Find(u"PageHome"_s));
    EXPECT_EQ(home.top(), topBar.bottom() + 1 + 12);
    EXPECT_EQ(home.bottom(), chip.top() - 1 - 12);
    EXPECT_EQ(home.left(), rail.right() + 1 + 40);
    // The waves keep their heights.
    const QList<QWidget*> layers = Decorations();
    EXPECT_EQ(layers[1]->size(), QSize(900, 330));
    EXPECT_EQ(layers[2]->size(), QSize(900, 220));
}

TEST_F(LauncherWindow, TopBarHoldsTheProfileCardAndTheServerPill) {
    const QRect card = RectIn(Find(u"ProfileCard"_s));
    const QRect pill = RectIn(Find(u"serverPill"_s));
    EXPECT_EQ(card.height(), 38);  // the 26 avatar, padding 5 and the border
    EXPECT_EQ(Find(u"profileAvatarDisc"_s)->size(), QSize(26, 26));
    EXPECT_EQ(pill.height(), 30);
    EXPECT_EQ(pill.left() - card.right() - 1, 10);
    EXPECT_EQ(pill.center().y(), card.center().y());
    EXPECT_EQ(RectIn(Find(u"OnlineText"_s)).left() - RectIn(Find(u"OnlineDot"_s)).right() - 1, 8);
    // Both have fully rounded ends: their corners show what lies beneath.
    for (const char* name : {"ProfileCard", "serverPill"}) {
        QWidget* widget = Find(QString::fromLatin1(name));
        const QPoint corner = RectIn(widget).topLeft() + QPoint(1, 1);
        const QColor drawn = test::PixelAt(window_.get(), corner);
        widget->hide();
        EXPECT_EQ(drawn, test::PixelAt(window_.get(), corner)) << name;
        widget->show();
    }
}

TEST_F(LauncherWindow, TopBarTextsUseTheApplicationFonts) {
    auto* nick = Find<TextBlock>(u"ProfileNick"_s);
    EXPECT_EQ(QFontInfo(nick->font()).family(), u"Geist");
    EXPECT_EQ(nick->font().pixelSize(), 12);
    EXPECT_EQ(nick->font().weight(), QFont::Medium);
    EXPECT_EQ(nick->palette().color(QPalette::WindowText), kFg);

    auto* sub = Find<TextBlock>(u"ProfileSub"_s);  // mono, made 11 and Fg2 by the form
    EXPECT_EQ(QFontInfo(sub->font()).family(), u"JetBrains Mono");
    EXPECT_EQ(sub->font().pixelSize(), 11);
    EXPECT_EQ(sub->palette().color(QPalette::WindowText), kFg2);

    auto* avatar = Find<TextBlock>(u"ProfileAvatar"_s);
    EXPECT_EQ(avatar->font().pixelSize(), 10);
    EXPECT_EQ(avatar->font().weight(), QFont::DemiBold);

    auto* online = Find<TextBlock>(u"OnlineText"_s);  // a pill's text
    EXPECT_EQ(online->font().pixelSize(), 12);
    EXPECT_EQ(QFontInfo(online->font()).family(), u"Geist");

    auto* version = Find<TextBlock>(u"VersionLine"_s);  // a chip's text
    EXPECT_EQ(QFontInfo(version->font()).family(), u"JetBrains Mono");
    EXPECT_EQ(version->font().pixelSize(), 11);
    EXPECT_EQ(version->palette().color(QPalette::WindowText), kFg2);
}

TEST_F(LauncherWindow, StatusDotTakesItsColourFromItsClasses) {
    auto* dot = Find<Ellipse>(u"OnlineDot"_s);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->size(), QSize(6, 6));
    const QPoint centre = RectIn(dot).center();
    EXPECT_EQ(test::PixelAt(window_.get(), centre), kFg3);

    StyleClass::Add(dot, u"on");
    EXPECT_EQ(test::PixelAt(window_.get(), centre), kSuccess);
    StyleClass::Add(dot, u"on");  // already there: nothing changes
    EXPECT_EQ(dot->property("class").toString(), u"dot on");

    StyleClass::Remove(dot, u"on");
    StyleClass::Add(dot, u"off");
    EXPECT_EQ(test::PixelAt(window_.get(), centre), kDanger);
    StyleClass::Remove(dot, u"off");
    StyleClass::Remove(dot, u"off");  // already gone
    EXPECT_EQ(dot->property("class").toString(), u"dot");
    EXPECT_EQ(test::PixelAt(window_.get(), centre), kFg3);
}

TEST_F(LauncherWindow, RailIconsLightUpWhenActiveOrUnderThePointer) {
    auto* home = Find<Button>(u"NavHome"_s);
    auto* logs = Find<Button>(u"NavLogs"_s);
    auto* homeIcon = home->findChild<Path*>();
    auto* logsIcon = logs->findChild<Path*>();
    EXPECT_EQ(homeIcon->Stroke().color(), kFg);
    EXPECT_EQ(logsIcon->Stroke().color(), kFg2);
    EXPECT_EQ(homeIcon->ShapeSize(), QSize(18, 18));
    EXPECT_DOUBLE_EQ(homeIcon->StrokeThickness(), 1.7);
    EXPECT_EQ(homeIcon->GetStretch(), Path::Stretch::Uniform);

    // Under the pointer: the icon turns Fg and the disc #0FFFFFFF shows over the rail.
    const QPoint edge = RectIn(logs).topLeft() + QPoint(20, 3 + 4);  // inside the disc, clear of the icon
    const QColor idle = test::PixelAt(window_.get(), edge);
    test::MoveMouse(window_.get(), RectIn(logs).center());
    EXPECT_EQ(logsIcon->Stroke().color(), kFg);
    EXPECT_TRUE(
        test::Near(test::PixelAt(window_.get(), edge), test::Over(QColor(255, 255, 255, 0x0F), idle)));
    test::MoveMouse(window_.get(), QPoint(600, 400));
    EXPECT_EQ(logsIcon->Stroke().color(), kFg2);
    EXPECT_EQ(test::PixelAt(window_.get(), edge), idle);

    // Moving "active" moves the highlight.
    StyleClass::Remove(home, u"active");
    StyleClass::Add(logs, u"active");
    EXPECT_EQ(homeIcon->Stroke().color(), kFg2);
    EXPECT_EQ(logsIcon->Stroke().color(), kFg);
    EXPECT_TRUE(
        test::Near(test::PixelAt(window_.get(), edge), test::Over(QColor(255, 255, 255, 0x1F), idle)));
}

TEST_F(LauncherWindow, Screenshot) {
    const QString path = test::SaveScreenshot(window_.get(), u"main-window.png"_s);
    EXPECT_EQ(QImage(path).size(), QSize(1120, 720));
}

}  // namespace
}  // namespace brenmark
