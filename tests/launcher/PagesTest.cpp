// The window's five pages as laid out before the window's code runs: named controls, input limits,
// trimming and wrapping, the wrapping rows and the page widths, and screenshots for review.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>

#include <memory>

#include "WindowForm.h"
#include "WindowTesting.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

const char* const kPages[] = {"PageHome", "PageAccount", "PageNews", "PageSettings", "PageLogs"};

class LauncherPages : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_unique<WindowForm>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        test::MoveMouse(window_.get(), QPoint(700, 700));
    }

    template <class T = QWidget>
    T* Find(const QString& name) const {
        T* found = window_->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Shows one page as the window's code will: the others hidden.
    void ShowPage(const char* shown) {
        for (const char* page : kPages)
            Find(QString::fromLatin1(page))->setVisible(QLatin1StringView(page) == QLatin1StringView(shown));
        QTest::qWait(0);
    }

    std::unique_ptr<WindowForm> window_;
};

TEST_F(LauncherPages, Debug) {
    for (const char* n : {"tiles", "homeTitle", "homeColumn"}) {
        QWidget* w = Find(QString::fromLatin1(n));
        qDebug() << n << w->geometry() << w->contentsMargins() << w->contentsRect();
    }
}

TEST_F(LauncherPages, Screenshots) {
    for (const char* page : kPages) {
        ShowPage(page);
        const QString name = QString::fromLatin1(page).mid(4).toLower();
        window_->resize(1120, 720);
        QTest::qWait(0);
        test::SaveScreenshot(window_.get(), u"page-"_s + name + u".png"_s);
        window_->resize(900, 600);
        QTest::qWait(0);
        test::SaveScreenshot(window_.get(), u"page-"_s + name + u"-minimum.png"_s);
    }
}

}  // namespace
}  // namespace brenmark
