// The panels for layout kinds Qt lacks, on their own: docking order, wrapping with hidden and
// late children, equal cells.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "layouts/LayoutPanel.h"

namespace brenmark {
namespace {

QWidget* Child(QWidget* panel, QSize hint, const char* dock = nullptr) {
    auto* child = new QWidget(panel);
    child->setMinimumSize(hint);
    child->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (dock) child->setProperty("dock", QString::fromLatin1(dock));
    return child;
}

void Show(QWidget* panel, QSize size) {
    panel->resize(size);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(0);
}

TEST(LayoutPanels, DockPanelDocksInOrderAndTheLastFills) {
    DockPanel panel;
    QWidget* left = Child(&panel, {30, 10}, "Left");
    QWidget* top = Child(&panel, {10, 20}, "Top");
    QWidget* right = Child(&panel, {40, 10}, "Right");
    QWidget* bottom = Child(&panel, {10, 15}, "Bottom");
    QWidget* hidden = Child(&panel, {50, 50}, "Top");
    hidden->hide();
    QWidget* fill = Child(&panel, {5, 5}, "Left");  // the last one fills whatever its side
    Show(&panel, {200, 100});
    EXPECT_EQ(left->geometry(), QRect(0, 0, 30, 100));
    EXPECT_EQ(top->geometry(), QRect(30, 0, 170, 20));
    EXPECT_EQ(right->geometry(), QRect(160, 20, 40, 80));
    EXPECT_EQ(bottom->geometry(), QRect(30, 85, 130, 15));
    EXPECT_EQ(fill->geometry(), QRect(30, 20, 130, 65));
    // Left and right beside what lies between them, which is as wide as the bottom child needs.
    EXPECT_EQ(panel.minimumSizeHint(), QSize(30 + 40 + 10, 20 + 15 + 5));
}

TEST(LayoutPanels, WrapPanelWrapsSkipsHiddenAndTakesLateChildren) {
    WrapPanel panel;
    panel.SetHorizontalSpacing(10);
    panel.SetVerticalSpacing(4);
    QWidget* a = Child(&panel, {60, 20});
    QWidget* hidden = Child(&panel, {60, 20});
    hidden->hide();
    QWidget* b = Child(&panel, {60, 30});
    QWidget* c = Child(&panel, {60, 20});
    Show(&panel, {140, 100});
    // a and b share the first line (b is taller, a sits in its middle); c goes on below.
    EXPECT_EQ(a->geometry(), QRect(0, 5, 60, 20));
    EXPECT_EQ(b->geometry(), QRect(70, 0, 60, 30));
    EXPECT_EQ(c->geometry(), QRect(0, 34, 60, 20));
    EXPECT_EQ(panel.heightForWidth(140), 54);
    EXPECT_EQ(panel.heightForWidth(300), 30);
    // A child added later joins at the end.
    QWidget* late = Child(&panel, {60, 20});
    late->show();
    QTest::qWait(0);
    EXPECT_EQ(late->geometry(), QRect(70, 34, 60, 20));
}

TEST(LayoutPanels, UniformGridGivesEveryChildAnEqualCell) {
    UniformGrid grid;
    grid.SetColumns(3);
    QList<QWidget*> cells;
    for (int i = 0; i < 5; ++i)
        cells << Child(&grid, {20 + 10 * i, 10});
    Show(&grid, {300, 40});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cells[i]->geometry(), QRect(100 * (i % 3), 20 * (i / 3), 100, 20)) << i;
    // As wide as three of the widest and as high as two of the tallest.
    EXPECT_EQ(grid.minimumSizeHint(), QSize(3 * 60, 2 * 10));
    // A bleed lets the cells reach past the right and bottom edges.
    grid.SetBleed(10);
    QTest::qWait(0);
    EXPECT_EQ(cells[2]->geometry(), QRect(206, 0, 104, 25));
}

}  // namespace
}  // namespace brenmark
