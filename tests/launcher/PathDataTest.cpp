// SVG path data and the window's icon geometries.
#include <gtest/gtest.h>

#include <QPainterPath>

#include "widgets/IconGeometry.h"
#include "widgets/PathData.h"

namespace brenmark {
namespace {

void ExpectBounds(const QPainterPath& path, const QRectF& expected) {
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), expected.left(), 1e-2);
    EXPECT_NEAR(bounds.top(), expected.top(), 1e-2);
    EXPECT_NEAR(bounds.right(), expected.right(), 1e-2);
    EXPECT_NEAR(bounds.bottom(), expected.bottom(), 1e-2);
}

TEST(LauncherPathData, ParsesEveryCommandForm) {
    struct Case {
        const char* data;
        QRectF bounds;
    };
    const Case cases[] = {
        {"M6 6h12v12H6z", {6, 6, 12, 12}},
        {"M7 4l13 8-13 8z", {7, 4, 13, 16}},
        {"M4 17l6-6-6-6 M12 19h8", {4, 5, 16, 14}},
        // Arcs: a full circle of radius 10 from two half arcs, large and sweep flags set.
        {"M22 12a10 10 0 1 1-20 0a10 10 0 0 1 20 0z", {2, 2, 20, 20}},
        // Arc flags written without separators; a quarter circle.
        {"M0 0a5 5 0 015 5", {0, 0, 5, 5}},
        // An arc whose radii are too small is scaled up to reach its end point.
        {"M0 0A1 1 0 0 1 10 0", {0, -5, 10, 5}},
        // Numbers after a moveto are linetos, relative after a relative moveto.
        {"m1 1 2 0 0 2z", {1, 1, 2, 2}},
        // Compact numbers: signs and points separate them; exponents.
        {"M.5.5L1e1-2", {0.5, -2, 9.5, 2.5}},
        // Smooth curves reflect the previous control point.
        {"M0 0C0 10 10 10 10 0S20-10 20 0", {0, -7.5, 20, 15}},
        {"M0 0Q5 10 10 0T20 0", {0, -5, 20, 10}},
        {"M0 0q5 10 10 0t10 0", {0, -5, 20, 10}},
        // Parsing stops at a bad token and keeps what came before.
        {"M1 1 L5 5 X 9 9", {1, 1, 4, 4}},
        {"M0 0L1 1Z 5 5", {0, 0, 1, 1}},
        {"M1 1L5", {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ExpectBounds(PathData::Parse(QString::fromLatin1(c.data)), c.bounds);
    }
}

TEST(LauncherPathData, ArcsStayOnTheirCircle) {
    const QPainterPath circle = PathData::Parse(u"M22 12a10 10 0 1 1-20 0a10 10 0 0 1 20 0z");
    for (int i = 0; i <= 100; ++i) {
        const QPointF p = circle.pointAtPercent(i / 100.0);
        EXPECT_NEAR(std::hypot(p.x() - 12, p.y() - 12), 10, 0.01) << i;
    }
}

TEST(LauncherPathData, IconGeometriesAreSharedAndFitTheirGrid) {
    const QStringList keys = IconGeometry::Keys();
    EXPECT_EQ(keys.join(u' '),
              u"IcoHome IcoGlobe IcoLogin IcoDownload IcoSliders IcoTerminal IcoFolder IcoRefresh IcoCheck "
              u"IcoPlay IcoStop IcoLogout IcoCopy");
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        const QPainterPath* geometry = IconGeometry::Find(key);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(IconGeometry::Find(key), geometry);
        const QRectF bounds = geometry->boundingRect();
        EXPECT_GT(bounds.width(), 5);
        EXPECT_GE(bounds.left(), 0.99);
        EXPECT_GE(bounds.top(), 0.99);
        EXPECT_LE(bounds.right(), 23.01);
        EXPECT_LE(bounds.bottom(), 23.01);
    }
    ExpectBounds(*IconGeometry::Find(u"IcoHome"), {3, 2, 18, 19});
    ExpectBounds(*IconGeometry::Find(u"IcoSliders"), {1, 3, 22, 18});
    EXPECT_EQ(IconGeometry::Find(u"IcoNothing"), nullptr);
}

}  // namespace
}  // namespace brenmark
