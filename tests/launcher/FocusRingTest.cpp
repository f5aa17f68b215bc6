// Keyboard focus on the window's controls: a ring in the control's own shape while the focus came
// from the keyboard, and nothing once the pointer has taken over.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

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
        {u"PageHome"_s, u"ConnectBox"_s, 10},        {u"PageLogs"_s, u"CopyLogs"_s, 12},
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

}  // namespace
}  // namespace brenmark
