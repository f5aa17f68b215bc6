// Keyboard focus on the window's controls: a ring in the control's own shape while the focus came
// from the keyboard, and nothing once the pointer has taken over.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "WindowTesting.h"

namespace brenmark {
namespace {

using namespace Qt::StringLiterals;

class FocusRing : public test::FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    void ShowPage(const QString& page) {
        for (const QString& each :
             {u"PageHome"_s, u"PageAccount"_s, u"PageNews"_s, u"PageSettings"_s, u"PageLogs"_s})
            Find(each)->setVisible(each == page);
    }

    // Presses Tab until `target` has the focus.
    bool TabTo(QWidget* target) {
        for (int presses = 0; presses < 100 && QApplication::focusWidget() != target; ++presses) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : window_.get(), Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    }

    // The control as drawn with the pointer elsewhere.
    QImage Still(QWidget* control) {
        test::MoveMouse(window_.get(), QPoint(4, 700));
        return test::Grab(control);
    }
};

// Where the control's own shape lies: the rounded box of a button, the round box of a check box.
QPainterPath Outline(QAbstractButton* control, qreal radius) {
    QStyleOptionButton option;
    option.initFrom(control);
    const QStyle::SubElement box =
        qobject_cast<QCheckBox*>(control) ? QStyle::SE_CheckBoxIndicator : QStyle::SE_PushButtonBevel;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(control->style()->subElementRect(box, &option, control)), radius, radius);
    return outline;
}

// The control with what lies around it in the window, enlarged three times, as a screenshot.
void SaveCloseUp(QWidget* control, const QString& name) {
    const QRect around(control->mapTo(control->window(), QPoint()), control->size());
    const QImage image = control->window()->grab(around.adjusted(-12, -12, 12, 12)).toImage();
    const QString folder = QStringLiteral(BRENMARK_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(folder + u'/' + name);
}

TEST_F(FocusRing, FollowsTheKeyboardInTheControlsShapeAndNotThePointer) {
    struct Case {
        QString page, name;
        qreal radius;  // the corner radius of the control's box in the style sheet
    };
    const Case cases[] = {
        {u"PageHome"_s, u"NavNews"_s, 20},           {u"PageHome"_s, u"ProfileCard"_s, 19},
        {u"PageHome"_s, u"MainButton"_s, 12},        {u"PageHome"_s, u"PickInstallDir"_s, 12},
        {u"PageHome"_s, u"ConnectBox"_s, 13},        {u"PageLogs"_s, u"CopyLogs"_s, 12},
        {u"PageSettings"_s, u"ChangeGameDir"_s, 12}, {u"PageSettings"_s, u"SaveSettings"_s, 12},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name.toStdString());
        ShowPage(each.page);
        auto* control = Find<QAbstractButton>(each.name);
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        const QImage plain = Still(control);

        ASSERT_TRUE(TabTo(control));
        const QImage ring = Still(control);
        SaveCloseUp(control, u"focus-ring-"_s + each.name + u".png"_s);
        // Every pixel the ring changed touches the control's shape; nothing sticks out of it.
        const QPainterPath outline = Outline(control, each.radius);
        int changed = 0;
        for (int y = 0; y < ring.height(); ++y) {
            for (int x = 0; x < ring.width(); ++x) {
                if (ring.pixel(x, y) == plain.pixel(x, y)) continue;
                ++changed;
                EXPECT_TRUE(outline.intersects(QRectF(x, y, 1, 1))) << "at " << x << ", " << y;
            }
        }
        EXPECT_GT(changed, outline.boundingRect().height()) << "no ring";

        // The pointer takes over: the control keeps the focus, drawn as without it.
        QTest::mouseClick(control, Qt::LeftButton);
        if (auto* box = qobject_cast<QCheckBox*>(control)) box->toggle();  // the click checked it
        EXPECT_EQ(QApplication::focusWidget(), control);
        const QImage clicked = Still(control);
        EXPECT_TRUE(clicked == plain);
        SaveCloseUp(control, u"focus-clicked-"_s + each.name + u".png"_s);
    }
}

// How much a control's look changes when it takes the focus: the pixels that change clearly, and
// the sum of their changes in grey levels.
struct Mark {
    int clear = 0;
    long ink = 0;
};

// A change of 40 grey levels is one that the eye does not miss.
constexpr int kClearChange = 40;
// The least that reads as a ring: a line of clear changes once around the smallest control, a
// 20-pixel check box.
constexpr int kLeastRing = 63;

Mark Compare(const QImage& focused, const QImage& plain, const QRegion& where, QPoint offset) {
    Mark mark;
    for (const QRect& rect : where) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QPoint at = QPoint(x, y) + offset;
                const int change = std::abs(qGray(focused.pixel(at)) - qGray(plain.pixel(at)));
                if (change < kClearChange) continue;
                ++mark.clear;
                mark.ink += change;
            }
        }
    }
    return mark;
}

std::ostream& operator<<(std::ostream& out, const Mark& mark) {
    return out << mark.clear << " pixels changed clearly, by " << mark.ink << " grey levels in all";
}

// One walk around the window's Tab chain with one page shown, in a window short enough that the
// long pages scroll.
struct Walk {
    QString page;
    bool scrolls;  // the page is taller than its place in the window
    Qt::Key key;   // Tab or Backtab
};

std::ostream& operator<<(std::ostream& out, const Walk& walk) {
    return out << walk.page.toStdString() << (walk.key == Qt::Key_Tab ? " with Tab" : " with Shift+Tab");
}

class FocusRingWalk : public FocusRing, public ::testing::WithParamInterface<Walk> {
  protected:
    void SetUp() override {
        FocusRing::SetUp();
        const QSize least = window_->minimumSize();
        window_->resize(least);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->size() == least; }));
    }

    // Moves the focus on along the walk's direction, or back against it.
    void Press(bool back = false) {
        const Walk& walk = GetParam();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        const bool tab = (walk.key == Qt::Key_Tab) != back;
        if (tab)
            QTest::keyClick(focused, Qt::Key_Tab);
        else
            QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
    }

    // The focused control's look against its look once the walk has moved on, where the control
    // is on screen both times and the next control does not lie over it.
    Mark Measure(QWidget* control) {
        const QImage focused = test::Grab(window_.get());
        const QPoint before = control->mapTo(window_.get(), QPoint());
        const QRegion shown = control->visibleRegion();
        Press();
        QWidget* next = QApplication::focusWidget();
        const QImage plain = test::Grab(window_.get());
        const QPoint after = control->mapTo(window_.get(), QPoint());
        QRegion where = shown & control->visibleRegion();
        // (A page that holds the control and takes the focus itself draws nothing over it.)
        if (next && !next->isAncestorOf(control)) where -= RectIn(next).translated(-after);
        // Both images at the control's place when it had the focus: the page may have scrolled.
        return Compare(focused, plain.copy(QRect(after - before, plain.size())), where, before);
    }
};

// Every control that the keyboard reaches on a page shows that it has the focus, and is scrolled
// into view to do so; a check box or radio button shows it as clearly unchecked as checked.
TEST_P(FocusRingWalk, EveryStopShowsItsFocusInView) {
    const Walk& walk = GetParam();
    ShowPage(walk.page);
    if (auto* page = qobject_cast<QScrollArea*>(Find(walk.page))) {
        ASSERT_EQ(page->verticalScrollBar()->maximum() > 0, walk.scrolls) << "the page's height";
    }
    ASSERT_EQ(QApplication::focusWidget(), Find(u"NavHome"_s)) << "the window gives the rail the focus";
    Press();
    std::vector<QPointer<QWidget>> stops;
    while (std::find(stops.begin(), stops.end(), QApplication::focusWidget()) == stops.end()) {
        ASSERT_LT(stops.size(), 50u) << "the chain never comes round";
        QWidget* control = QApplication::focusWidget();
        stops.emplace_back(control);
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(control->visibleRegion().boundingRect() == control->rect()) << "not wholly in view";

        auto* box = qobject_cast<QAbstractButton*>(control);
        if (!box || !box->isCheckable()) {
            const Mark mark = Measure(control);
            EXPECT_GE(mark.clear, kLeastRing) << mark;
            continue;
        }
        // The player checks the box with Space: the focus must read as well as before.
        ASSERT_FALSE(box->isChecked());
        const QString shot =
            u"focus-walk-"_s + box->objectName() + (walk.key == Qt::Key_Tab ? u"-tab"_s : u"-backtab"_s);
        SaveCloseUp(box, shot + u"-unchecked.png"_s);
        const Mark unchecked = Measure(box);
        Press(/*back=*/true);
        ASSERT_EQ(QApplication::focusWidget(), box);
        QTest::keyClick(box, Qt::Key_Space);
        ASSERT_TRUE(box->isChecked());
        SaveCloseUp(box, shot + u"-checked.png"_s);
        const Mark checked = Measure(box);
        EXPECT_GE(unchecked.clear, kLeastRing) << unchecked;
        EXPECT_GE(checked.clear, kLeastRing) << checked;
        // The same ring around the box, whatever the box shows inside.
        EXPECT_NEAR(unchecked.ink, checked.ink, checked.ink / 10)
            << "unchecked: " << unchecked << "; checked: " << checked;
    }
    EXPECT_EQ(QApplication::focusWidget(), stops.front()) << "the chain comes round to where it began";
}

const Walk kWalks[] = {
    {u"PageHome"_s, true, Qt::Key_Tab},     {u"PageHome"_s, true, Qt::Key_Backtab},
    {u"PageAccount"_s, false, Qt::Key_Tab}, {u"PageAccount"_s, false, Qt::Key_Backtab},
    {u"PageNews"_s, false, Qt::Key_Tab},    {u"PageNews"_s, false, Qt::Key_Backtab},
    {u"PageSettings"_s, true, Qt::Key_Tab}, {u"PageSettings"_s, true, Qt::Key_Backtab},
    {u"PageLogs"_s, false, Qt::Key_Tab},    {u"PageLogs"_s, false, Qt::Key_Backtab},
};

INSTANTIATE_TEST_SUITE_P(Pages, FocusRingWalk, ::testing::ValuesIn(kWalks), [](const auto& each) {
    return each.param.page.toStdString() + (each.param.key == Qt::Key_Tab ? "Forward" : "Backward");
});

}  // namespace
}  // namespace brenmark
