// The application style sheet and the painted controls, on a gallery of every style class placed
// in the home page of a real window (so the whole cascade applies), written out as a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>

#include <memory>
#include <optional>

#include "WindowTesting.h"
#include "forms/WindowForm.h"
#include "layouts/StackPanel.h"
#include "theme/StyleClass.h"
#include "theme/Theme.h"
#include "widgets/Button.h"
#include "widgets/Ellipse.h"
#include "widgets/Path.h"
#include "widgets/TextBlock.h"

namespace brenmark {
namespace {

using namespace Qt::StringLiterals;

// These opaque colours are what the tests expect. kBg has to match the #05080A that Backdrop
// paints, because the expected result of each translucent button background is worked out over it.
const QColor kBg(0x05, 0x08, 0x0A), kFg(0xF5, 0xF5, 0xF5), kFg2(0x8E, 0x93, 0x98), kFg3(0x6B, 0x70, 0x76);
const QColor kAccentInk(0x0A, 0x0E, 0x11);
// Used as the tolerance for spacing checks. A spacing of 1.6 is stored as 102/64 = 1.59375, which
// is 0.00625 off and so within 1/64 = 0.0156.
constexpr qreal kSpacingStep = 1.0 / 64;  // fonts keep letter spacing in 64ths of a pixel

// Sets the dynamic property that the style sheet's class selectors match and returns the same
// pointer with its own type, so a widget can be created, classed and added in one expression.
// Several classes are separated by spaces, as in "dot on". The gallery sets classes before the
// window is shown, so the first styling already sees them.
template <class T>
T* WithClass(T* widget, const char* classes) {
    widget->setProperty("class", QString::fromLatin1(classes));
    return widget;
}

// The new row belongs to the parent layout, and widgets added to it become children of the page
// that layout is installed on. Nothing here needs deleting by hand.
QHBoxLayout* Row(QBoxLayout* parent, int spacing = 10) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    parent->addLayout(row);
    return row;
}

// Each test gets a fresh window with the full gallery, so hover, press and class changes made by
// one test do not reach the next. Tests read the widgets through the pointers SetUp fills in.
class LauncherTheme : public ::testing::Test {
  protected:
    // Builds the gallery from top to bottom, then shows the window. Text, classes and enabled
    // states are set before the show, so the tests start from widgets that have been styled in
    // their final state.
    void SetUp() override {
        window_ = std::make_unique<WindowForm>();
        // The gallery takes the home page's place in its scroll area.
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 10, 0);
        column->setSpacing(12);
        // The scroll area takes ownership of the page and deletes the widget it held before. The
        // page's layout has to be installed before this call, or the page may not become visible.
        window_->findChild<QScrollArea*>(u"PageHome"_s)->setWidget(page);

        hero_ = WithClass(new TextBlock(u"Brenmark"_s), "hero");
        column->addWidget(hero_);
        lead_ = WithClass(new TextBlock(u"ПРОВЕРКА СЕРВЕРА…"_s), "lead");
        column->addWidget(lead_);

        QHBoxLayout* roles = Row(column, 14);
        // Each role name serves both as the style class and as the object name, which is how
        // TextRolesSetFontSizeSpacingAndColour finds the block again.
        for (const char* role : {"label", "h1", "h2", "display", "muted", "dim", "mono", "error", "ok"}) {
            auto* text = WithClass(new TextBlock(QString::fromLatin1(role)), role);
            text->setObjectName(QString::fromLatin1(role));
            roles->addWidget(text, 0, Qt::AlignBottom);
        }
        roles->addStretch();

        QHBoxLayout* tiles = Row(column, 0);
        // The captions and one value hold Cyrillic in narrow literals, so they are decoded with
        // fromUtf8. The fromLatin1 used for class names would garble them.
        for (auto [value, caption] :
             {std::pair{"1.21.1", "MINECRAFT"}, {"Varnesk", "ДВИЖОК"}, {"1,4 ГБ", "РАЗМЕР"}}) {
            auto* tile = WithClass(new QFrame, "tile");
            auto* stack = new QVBoxLayout(tile);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            stack->addWidget(WithClass(new TextBlock(QString::fromUtf8(value)), "value"));
            stack->addWidget(WithClass(new TextBlock(QString::fromUtf8(caption)), "caption"));
            tiles->addWidget(tile, 1);
            // Index 1 is the caption because the value was added first. The pointer is overwritten
            // on each pass and ends on the last tile's caption.
            tileCaption_ = static_cast<TextBlock*>(stack->itemAt(1)->widget());
        }

        auto* notice = WithClass(new QFrame, "notice");
        auto* noticeRow = new QHBoxLayout(notice);
        noticeRow->setContentsMargins(0, 0, 0, 0);
        noticeRow->setSpacing(8);
        noticeRow->addWidget(new TextBlock(u"Лаунчер 2.4.0"_s));
        badge_ = WithClass(new QFrame, "badge");
        auto* badgeRow = new QHBoxLayout(badge_);
        badgeRow->setContentsMargins(0, 0, 0, 0);
        badgeRow->addWidget(new TextBlock(u"НОВОЕ"_s));
        noticeRow->addWidget(badge_);
        noticeRow->addStretch();
        column->addWidget(notice);

        primary_ = ContentButton("primary", "IcoPlay", u"ИГРАТЬ"_s, "");
        // This sheet sets the icon's size and fill but not its stroke, so the stroke colour
        // checked in ButtonContentTakesTheButtonsColours still has to come from the application's
        // sheet.
        primary_->findChild<Path*>()->setStyleSheet(
            u"* { qproperty-shapeSize: 13px 13px; qproperty-fill: #0A0E11; }"_s);
        plain_ = ContentButton("", "IcoFolder", u"Папка установки"_s, "");
        square_ = ContentButton("square", "IcoCheck", QString(), "");
        ghost_ = ContentButton("ghost", "IcoRefresh", u"ОБНОВИТЬ"_s, "label");
        ghostText_ = ContentButton("ghost", nullptr, u"Отмена"_s, "");
        // This button draws its own text and has no child TextBlock, so a lookup of its text block
        // would give null.
        danger_ = WithClass(new Button(u"Закрыть игру"_s), "danger");
        disabledPrimary_ = ContentButton("primary", nullptr, u"УСТАНОВИТЬ"_s, "");
        disabledPrimary_->setEnabled(false);
        disabledPlain_ = ContentButton("", nullptr, u"Открыть"_s, "");
        disabledPlain_->setEnabled(false);
        column->addWidget(Backdrop({primary_, plain_, square_, ghost_, ghostText_}));
        column->addWidget(Backdrop({danger_, disabledPrimary_, disabledPlain_}));

        QHBoxLayout* inputs = Row(column);
        nick_ = new QLineEdit;
        nick_->setPlaceholderText(u"Ник"_s);
        inputs->addWidget(nick_);
        auto* filled = new QLineEdit(u"/home/player/Brenmark"_s);
        inputs->addWidget(filled);
        auto* memory = new QSpinBox;
        // The range must come before the value: a spin box clamps to its current range, and with
        // the default 0 to 99 the 4096 would become 99.
        memory->setRange(512, 65536);
        memory->setSingleStep(512);
        memory->setValue(4096);
        memory->setFixedWidth(160);
        inputs->addWidget(memory);

        QHBoxLayout* choices = Row(column, 20);
        auto* connect = new QCheckBox(u"Сразу зайти на сервер"_s);
        connect->setChecked(true);
        choices->addWidget(connect);
        choices->addWidget(new QCheckBox(u"Закрывать лаунчер"_s));
        // Radio buttons with the same parent exclude each other, so checking this one leaves the
        // Java one off and the gallery shows both states.
        auto* varnesk = new QRadioButton(u"Varnesk (Rust)"_s);
        varnesk->setChecked(true);
        choices->addWidget(varnesk);
        choices->addWidget(new QRadioButton(u"Java (NeoForge)"_s));
        choices->addStretch();

        progress_ = new QProgressBar;
        // 400 of 1000 fills 40 % of the bar; TextBoxesAndProgressBar samples a pixel at 20 % of
        // the width and relies on that.
        progress_->setRange(0, 1000);
        progress_->setValue(400);
        column->addWidget(progress_);

        QHBoxLayout* chips = Row(column, 16);
        auto* chip = WithClass(new QFrame, "chip");
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(8);
        chipRow->addWidget(WithClass(new Ellipse, "dot on"));
        chipRow->addWidget(new TextBlock(u"/home/player/Brenmark"_s));
        chips->addWidget(chip, 0, Qt::AlignVCenter);
        auto* code = WithClass(new QFrame, "code");
        auto* codeRow = new QHBoxLayout(code);
        codeRow->setContentsMargins(0, 0, 0, 0);
        codeRow->addWidget(WithClass(new TextBlock(u"https://auth.brenmark.ru"_s), "mono"));
        chips->addWidget(code);
        // The panel is given a vertical layout and a frame with a real size.
        // EyebrowIsARowWithoutItsFrames then expects a horizontal panel with the frame hidden, so
        // both changes have to come from the class.
        eyebrow_ = WithClass(new StackPanel, "eyebrow");
        auto* eyebrowRow = new QVBoxLayout(eyebrow_);
        eyebrowRow->setContentsMargins(0, 0, 0, 0);
        eyebrowRow->setSpacing(8);
        eyebrowBorder_ = new QFrame;
        eyebrowBorder_->setFixedSize(8, 8);
        eyebrowRow->addWidget(eyebrowBorder_);
        eyebrowText_ = new TextBlock(u"СЕРВЕР"_s);
        eyebrowRow->addWidget(eyebrowText_);
        eyebrowRow->addWidget(new TextBlock(u"ОНЛАЙН"_s));
        chips->addWidget(eyebrow_);
        chips->addStretch();
        // The stretch takes the spare height, so the rows above are not pulled apart.
        column->addStretch();

        window_->show();
        // Pixel checks and mouse events need a window that is really on screen. A failure here is
        // fatal, so the test's body does not run on a window that was not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Parks the pointer away from the buttons, since the first colour checks expect them
        // without hover.
        test::MoveMouse(window_.get(), QPoint(700, 700));
    }

    // A row of buttons on an opaque backdrop, so that translucent backgrounds have a known result.
    static QFrame* Backdrop(std::initializer_list<QWidget*> buttons) {
        auto* backdrop = new QFrame;
        backdrop->setObjectName(u"backdrop"_s);
        // The id selector keeps the rule on this frame. A bare background rule would also apply to
        // the buttons inside it and hide the backgrounds under test.
        backdrop->setStyleSheet(u"#backdrop { background: #05080A; }"_s);
        auto* row = new QHBoxLayout(backdrop);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // Vertical centring lets each button keep its own height instead of being stretched to the
        // tallest in the row.
        for (QWidget* button : buttons)
            row->addWidget(button, 0, Qt::AlignVCenter);
        row->addStretch();
        return backdrop;
    }

    // Builds a button whose icon and text are child widgets in a layout, not the button's own
    // text. A null icon leaves out the Path and an empty text leaves out the TextBlock, so tests
    // may look up just the parts a given button was built with.
    Button* ContentButton(const char* classes, const char* icon, const QString& text, const char* textClass) {
        auto* button = WithClass(new Button, classes);
        auto* row = new QHBoxLayout(button);
        // The layout adds no margin of its own, so the distance from the button's edge to its
        // content is the padding given by the class.
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        if (icon) {
            auto* path = WithClass(new Path, "icon");
            path->SetIcon(QString::fromLatin1(icon));
            row->addWidget(path, 0, Qt::AlignCenter);
        }
        if (!text.isEmpty()) row->addWidget(WithClass(new TextBlock(text), textClass));
        return button;
    }

    // The background drawn at the left end of a button, clear of its border and content.
    QColor Background(QWidget* button) const {
        // The point is mapped to window coordinates because the pixel is taken from the window,
        // where the backdrop shows through translucent buttons. Five pixels in is left of the
        // content, which starts at 19 in a plain button and at 28 in a primary one.
        return test::PixelAt(window_.get(), button->mapTo(window_.get(), QPoint(5, button->height() / 2)));
    }

    // Owns the whole gallery through Qt's parent links. The raw pointers below do not own their
    // widgets and are valid as long as this window is.
    std::unique_ptr<WindowForm> window_;
    TextBlock* hero_ = nullptr;
    TextBlock* lead_ = nullptr;
    TextBlock* tileCaption_ = nullptr;
    QFrame* badge_ = nullptr;
    Button* primary_ = nullptr;
    Button* plain_ = nullptr;
    Button* square_ = nullptr;
    Button* ghost_ = nullptr;
    Button* ghostText_ = nullptr;
    Button* danger_ = nullptr;
    Button* disabledPrimary_ = nullptr;
    Button* disabledPlain_ = nullptr;
    QLineEdit* nick_ = nullptr;
    QProgressBar* progress_ = nullptr;
    StackPanel* eyebrow_ = nullptr;
    QFrame* eyebrowBorder_ = nullptr;
    TextBlock* eyebrowText_ = nullptr;
};

TEST_F(LauncherTheme, TextRolesSetFontSizeSpacingAndColour) {
    // One row of expectations per text role; the name is both the class and the object name given
    // in SetUp.
    struct Role {
        const char* name;
        const char* family;
        int pixelSize;
        int weight;
        qreal letterSpacing;
        QColor colour;
        bool wraps;
    };
    const Role roles[] = {
        {"label", "JetBrains Mono", 11, QFont::Normal, 1.6, kFg2, false},
        {"h1", "Geist", 30, QFont::DemiBold, -0.6, kFg, false},
        {"h2", "Geist", 17, QFont::DemiBold, 0, kFg, false},
        {"display", "Geist", 14, QFont::DemiBold, 0, kFg, false},
        {"muted", "Geist", 14, QFont::Normal, 0, kFg2, false},
        {"dim", "Geist", 12, QFont::Normal, 0, kFg3, false},
        {"mono", "JetBrains Mono", 12, QFont::Normal, 0, kFg, false},
        {"error", "Geist", 14, QFont::Normal, 0, QColor(0xFF, 0xA3, 0xA3), true},
        {"ok", "Geist", 14, QFont::Normal, 0, QColor(0x4F, 0xCE, 0x74), true},
    };
    for (const Role& role : roles) {
        SCOPED_TRACE(role.name);
        auto* text = window_->findChild<TextBlock*>(QString::fromLatin1(role.name));
        ASSERT_NE(text, nullptr);
        // QFontInfo reports the font actually used, so a missing family that was silently replaced
        // fails here, while font().family() would still give the requested name.
        EXPECT_EQ(QFontInfo(text->font()).family(), QString::fromLatin1(role.family));
        // pixelSize() is -1 for a font sized in points, so this also requires the style to set the
        // size in pixels.
        EXPECT_EQ(text->font().pixelSize(), role.pixelSize);
        EXPECT_EQ(text->font().weight(), role.weight);
        EXPECT_NEAR(text->font().letterSpacing(), role.letterSpacing, kSpacingStep);
        EXPECT_EQ(text->palette().color(QPalette::WindowText), role.colour);
        EXPECT_EQ(text->wordWrap(), role.wraps);
    }
    // A lead line is 19 high, in Mono 12 spaced 1.8.
    EXPECT_EQ(lead_->height(), 19);
    EXPECT_NEAR(lead_->font().letterSpacing(), 1.8, kSpacingStep);
    // Captions inside tiles; text inside badges.
    EXPECT_EQ(tileCaption_->font().pixelSize(), 10);
    EXPECT_EQ(tileCaption_->contentsMargins().top(), 5);
    // This text has no class of its own; its look comes from standing inside the badge.
    auto* badgeText = badge_->findChild<TextBlock*>();
    EXPECT_EQ(badgeText->font().pixelSize(), 10);
    EXPECT_NEAR(badgeText->font().letterSpacing(), 1.2, kSpacingStep);
    EXPECT_EQ(badgeText->palette().color(QPalette::WindowText), kFg);
}

// Checks the gradient by brightness, not by exact colours, because antialiased glyph edges mix
// text and background.
TEST_F(LauncherTheme, HeroTextFadesFromWhiteAtTheTopToGreyAtTheBottom) {
    EXPECT_EQ(hero_->font().pixelSize(), 92);
    EXPECT_NEAR(hero_->font().letterSpacing(), -3, kSpacingStep);
    // Grabbed from the window, on its dark background.
    const QImage image = window_->grab(QRect(hero_->mapTo(window_.get(), QPoint()), hero_->size())).toImage();
    // The brightest text pixel of the top and of the bottom fifth of the glyphs' rows.
    int firstRow = -1, lastRow = -1;
    // Finds the rows that hold glyphs: firstRow stays at the first hit and lastRow moves on with
    // each later one. The background's lightness is about 7 of 255, far below the threshold of
    // 100, so it does not count as text.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() > 100) {
                if (firstRow < 0) firstRow = y;
                lastRow = y;
            }
    // If no bright pixel was found both rows are still -1 and the difference is 0, so the test
    // stops here before reading image rows that do not exist.
    ASSERT_GT(lastRow - firstRow, 40);
    // Both ends of the range are included. Taking the maximum picks a fully covered glyph pixel
    // and ignores the darker edges.
    auto brightest = [&](int from, int to) {
        int best = 0;
        for (int y = from; y <= to; ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, image.pixelColor(x, y).lightness());
        return best;
    };
    // With glyphs in rows 10 to 75, for example, the band is 13, so rows 10 to 23 are compared
    // with rows 62 to 75.
    const int band = (lastRow - firstRow) / 5;
    const int top = brightest(firstRow, firstRow + band), bottom = brightest(lastRow - band, lastRow);
    // The glyphs start a little below the line's top and end above its bottom.
    EXPECT_GT(top, 210);
    EXPECT_LT(bottom, top - 30);
    // The lower end must be clearly darker than the top, yet still be readable grey and not fade
    // into the background.
    EXPECT_GT(bottom, 120);
}

TEST_F(LauncherTheme, ButtonBackgroundsFollowClassAndState) {
    // Resting states come first, before the pointer moves. Expected translucent colours are
    // blended over kBg: for the disabled primary button, alpha 0x40 is about a quarter, so red is
    // roughly 0.25 × 245 + 0.75 × 5 = 65.
    EXPECT_PRED2(test::Near, Background(primary_), kFg);
    EXPECT_PRED2(test::Near, Background(plain_), test::Over(QColor(0x1C, 0x20, 0x24, 0xB3), kBg));
    EXPECT_PRED2(test::Near, Background(danger_), test::Over(QColor(0xF1, 0x4D, 0x4C, 0x1A), kBg));
    // A resting ghost button has no visible background, so the backdrop's own colour is expected.
    EXPECT_PRED2(test::Near, Background(ghostText_), kBg);
    EXPECT_PRED2(test::Near, Background(disabledPrimary_), test::Over(QColor(0xF5, 0xF5, 0xF5, 0x40), kBg));
    EXPECT_PRED2(test::Near, Background(disabledPlain_), test::Over(QColor(0x17, 0x1B, 0x1F, 0x80), kBg));

    test::MoveMouse(window_.get(), primary_->mapTo(window_.get(), primary_->rect().center()));
    EXPECT_PRED2(test::Near, Background(primary_), QColor(Qt::white));
    // The press goes to the native window in window coordinates, and Qt finds the button under it
    // as for real input. The pointer is already over the button, so this also shows that the
    // pressed colour wins over the hover colour.
    QTest::mousePress(window_->windowHandle(), Qt::LeftButton, {},
                      primary_->mapTo(window_.get(), primary_->rect().center()));
    EXPECT_PRED2(test::Near, Background(primary_), QColor(0xD6, 0xD6, 0xD6));
    // Without the release the button would keep the mouse grab, and the moves below would not put
    // the other buttons under hover.
    QTest::mouseRelease(window_->windowHandle(), Qt::LeftButton, {},
                        primary_->mapTo(window_.get(), primary_->rect().center()));

    test::MoveMouse(window_.get(), plain_->mapTo(window_.get(), plain_->rect().center()));
    // The hover background is opaque, unlike the resting one, so no blending is needed here.
    EXPECT_PRED2(test::Near, Background(plain_), QColor(0x26, 0x2B, 0x30));
    test::MoveMouse(window_.get(), ghostText_->mapTo(window_.get(), ghostText_->rect().center()));
    EXPECT_PRED2(test::Near, Background(ghostText_), test::Over(QColor(255, 255, 255, 0x1A), kBg));
    test::MoveMouse(window_.get(), danger_->mapTo(window_.get(), danger_->rect().center()));
    // Hover raises the red tint from alpha 0x1A, about 10 %, to 0x2E, about 18 %.
    EXPECT_PRED2(test::Near, Background(danger_), test::Over(QColor(0xF1, 0x4D, 0x4C, 0x2E), kBg));
}

TEST_F(LauncherTheme, ButtonContentTakesTheButtonsColours) {
    // Needs a button with a child TextBlock: square_ and danger_ have none. In the same way
    // strokeOf needs a Path, which ghostText_ lacks.
    auto textOf = [](Button* button) {
        return button->findChild<TextBlock*>()->palette().color(QPalette::WindowText);
    };
    auto strokeOf = [](Button* button) { return button->findChild<Path*>()->Stroke().color(); };
    EXPECT_EQ(textOf(primary_), kAccentInk);
    EXPECT_EQ(strokeOf(primary_), kAccentInk);
    EXPECT_EQ(textOf(plain_), kFg);
    EXPECT_EQ(strokeOf(plain_), kFg);
    EXPECT_EQ(strokeOf(square_), kFg);
    // Disabled primary text keeps its ink colour but at alpha 0x99, which is 60 %; disabled plain
    // text changes to another colour instead.
    EXPECT_EQ(textOf(disabledPrimary_), QColor(0x0A, 0x0E, 0x11, 0x99));
    EXPECT_EQ(textOf(disabledPlain_), kFg3);
    // Under the pointer a ghost button's text turns Fg, but its icon and a text with a colour
    // class of its own ("label") keep Fg2.
    EXPECT_EQ(strokeOf(ghost_), kFg2);
    EXPECT_EQ(textOf(ghost_), kFg2);
    EXPECT_EQ(textOf(ghostText_), kFg2);
    test::MoveMouse(window_.get(), ghost_->mapTo(window_.get(), ghost_->rect().center()));
    // Proves that the pointer has reached the button. Otherwise the unchanged colours checked next
    // would also pass if the move had been missed.
    EXPECT_EQ(ghost_->property("hover").toBool(), true);
    EXPECT_EQ(strokeOf(ghost_), kFg2);
    EXPECT_EQ(textOf(ghost_), kFg2);
    test::MoveMouse(window_.get(), ghostText_->mapTo(window_.get(), ghostText_->rect().center()));
    // Moving to the neighbour must also clear the hover state of the button that was left.
    EXPECT_EQ(ghost_->property("hover").toBool(), false);
    EXPECT_EQ(textOf(ghostText_), kFg);
    // Primary text is JetBrains Mono 13, spaced 1.8.
    const QFont primaryFont = primary_->findChild<TextBlock*>()->font();
    EXPECT_EQ(QFontInfo(primaryFont).family(), u"JetBrains Mono");
    EXPECT_EQ(primaryFont.pixelSize(), 13);
    EXPECT_NEAR(primaryFont.letterSpacing(), 1.8, kSpacingStep);
}

TEST_F(LauncherTheme, ButtonContentSitsInsideTheClassPadding) {
    // The margins are in the order left, top, right, bottom.
    EXPECT_EQ(primary_->contentsMargins(), QMargins(28, 13, 28, 13));
    EXPECT_EQ(plain_->contentsMargins(), QMargins(19, 11, 19, 11));
    EXPECT_EQ(square_->size(), QSize(46, 46));
    // The icon's geometry is relative to the button, so its centre can be compared directly with
    // that of the button's rect().
    const QRect icon(square_->findChild<Path*>()->geometry());
    EXPECT_EQ(icon.center(), square_->rect().center());
    // In a wider button the content stays in the middle.
    primary_->setMinimumWidth(300);
    // Lets the pending layout request run; before that the children still have their old geometry.
    QTest::qWait(0);
    const int left = primary_->findChild<Path*>()->geometry().left();
    // QRect::right() is the last pixel inside the rectangle, so width - 1 - right is the free
    // space. In a button 300 wide, a text whose right() is 249 leaves 50 pixels, to match an icon
    // starting at 50.
    const int right = primary_->width() - 1 - primary_->findChild<TextBlock*>()->geometry().right();
    EXPECT_NEAR(left, right, 1);
    // Equal gaps alone could also mean a button that did not grow. The left gap must exceed the 28
    // of padding by more than 20.
    EXPECT_GT(left, 28 + 20);
    // A class that changes the padding moves the content at once.
    StyleClass::Add(plain_, u"primary");
    // No events are processed between the class change and this check, so the new margins must be
    // in place when Add returns.
    EXPECT_EQ(plain_->contentsMargins(), QMargins(28, 13, 28, 13));
    StyleClass::Remove(plain_, u"primary");
    // Removing the class has to bring the plain padding back, not leave the last one set.
    EXPECT_EQ(plain_->contentsMargins(), QMargins(19, 11, 19, 11));
}

TEST_F(LauncherTheme, EyebrowIsARowWithoutItsFrames) {
    EXPECT_EQ(eyebrow_->Orientation(), Qt::Horizontal);
    // isVisibleTo asks whether the frame itself or a parent below the window is hidden, so the
    // answer does not depend on the window being on screen.
    EXPECT_FALSE(eyebrowBorder_->isVisibleTo(window_.get()));
    EXPECT_EQ(QFontInfo(eyebrowText_->font()).family(), u"JetBrains Mono");
    EXPECT_EQ(eyebrowText_->font().pixelSize(), 11);
    EXPECT_EQ(eyebrowText_->palette().color(QPalette::WindowText), kFg2);
}

TEST_F(LauncherTheme, TextBoxesAndProgressBar) {
    EXPECT_EQ(nick_->palette().color(QPalette::PlaceholderText), kFg3);
    EXPECT_EQ(nick_->palette().color(QPalette::Text), kFg);
    EXPECT_EQ(QFontInfo(nick_->font()).family(), u"Geist");
    EXPECT_FALSE(progress_->isTextVisible());
    EXPECT_EQ(progress_->height(), 6);
    // The bar is filled with Accent up to 40 %.
    EXPECT_EQ(test::PixelAt(progress_, QPoint(progress_->width() / 5, 3)), kFg);
}

TEST_F(LauncherTheme, ToolTipsAreSmallOnTheSecondBackground) {
    // QTipLabel is a private Qt class, so it is recognised by its class name among the top-level
    // widgets. Hidden labels are skipped, as an old one may still exist.
    auto shownTip = [] {
        QWidget* tip = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
        return tip;
    };
    // The box is the text with the style's padding (6, 9, 8, 9) and 1-pixel border around it, for
    // a first tip and for one that takes another text while shown.
    for (const QString& text : {u"Журнал игры"_s, u"Проверить обновления"_s, u"Сборка"_s}) {
        SCOPED_TRACE(text.toStdString());
        QToolTip::showText(window_->mapToGlobal(QPoint(100, 100)), text, window_.get());
        QWidget* tip = shownTip();
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->font().pixelSize(), 12);
        const QFontMetrics metrics(tip->font());
        // Width is the text's advance plus 9 + 9 of padding and 2 of border; height is the line
        // height plus 6 + 8 and 2. A text 80 wide and 15 high gives a box of 100 by 31.
        EXPECT_EQ(tip->size(),
                  QSize(metrics.horizontalAdvance(text) + 9 + 9 + 2, metrics.height() + 6 + 8 + 2));
        // Row 2 is below the 1-pixel border and still in the top padding of 6, so neither border
        // nor glyphs are hit.
        EXPECT_EQ(test::PixelAt(tip, QPoint(tip->width() / 2, 2)), QColor(0x0C, 0x10, 0x14));
    }
    QToolTip::hideText();
}

TEST_F(LauncherTheme, TextBlockTrimsAndWraps) {
    TextBlock text(u"/home/player/a/very/long/folder/for/the/game/Brenmark"_s);
    text.SetTextTrimming(TextBlock::Trimming::CharacterEllipsis);
    // 120 pixels are too few for this path, so it has to be shortened.
    text.resize(120, text.sizeHint().height());
    EXPECT_TRUE(text.ShownText().endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetricsF(text.font()).horizontalAdvance(text.ShownText()), 120);
    // The size hint must come from the full text even while it is trimmed; otherwise the block
    // could not grow back to show all of it.
    text.resize(text.sizeHint());
    EXPECT_EQ(text.ShownText(), text.text());

    TextBlock wrapped(u"Varnesk — родной клиент, быстрее и легче. Java — прежняя сборка NeoForge."_s);
    wrapped.setWordWrap(true);
    // At 2000 pixels the sentence fits on one line, which gives the height of a single line to
    // measure the wrapped case against.
    const int oneLine = wrapped.heightForWidth(2000);
    EXPECT_EQ(oneLine, wrapped.sizeHint().height());
    EXPECT_GE(wrapped.heightForWidth(200), 3 * oneLine);
}

TEST(LauncherApp, TakesNoOptionFromTheCommandLine) {
    // The tests' entry point hands the application -reverse and -stylesheet FILE.
    EXPECT_EQ(QCoreApplication::arguments().size(), 1);
    // A -reverse option taken by Qt would make the application's layout run right to left.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    WindowForm window;
    EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight);
    EXPECT_FALSE(qApp->styleSheet().contains(u"foreign"));
}

TEST(LauncherApp, ColoursStandOnceInTheThemeTable) {
    // Keys are replaced by the table's colours; an unknown key is reported and left alone.
    QStringList unknown;
    // Fg2 resolves to #AARRGGBB form, with FF as the opaque alpha in front of the colour 8E9398.
    EXPECT_EQ(Theme::Resolve(u"a { color: theme(Fg2); background: theme(Nope); }"_s, &unknown),
              u"a { color: #FF8E9398; background: theme(Nope); }");
    EXPECT_EQ(unknown, QStringList{u"Nope"_s});
    for (const char* key : {"Bg", "Fg2", "AccentInk", "CardHover", "Line2", "Danger", "Ring"})
        EXPECT_TRUE(Theme::Find(QString::fromLatin1(key))) << key;
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::Colour(u"Bg"));
    EXPECT_EQ(QApplication::palette().color(QPalette::ToolTipBase), Theme::Colour(u"Bg2"));

    // No colour is written out in the application's style sheet or in the forms: they name keys,
    // all of which are in the table.
    const QRegularExpression literal(uR"(#[0-9A-Fa-f]{3,8}\b|\brgba?\(|\btransparent\b|<color\b)"_s);
    QStringList sources{u":/App.qss"_s};
    for (const QString& form : QDir(QStringLiteral(BRENMARK_FORMS_DIR)).entryList({u"*.ui"_s}))
        sources << QStringLiteral(BRENMARK_FORMS_DIR) + u'/' + form;
    // The style sheet plus at least six forms. A wrong or empty directory would otherwise leave
    // the forms unchecked and still pass.
    EXPECT_GE(sources.size(), 7);
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // On failure the message shows 40 characters from the first match, which is enough to find
        // the literal in the file.
        EXPECT_FALSE(text.contains(literal)) << text.mid(text.indexOf(literal), 40).toStdString();
        // Drops the keys reported earlier, such as Nope above, so that a failure names keys of
        // this file.
        unknown.clear();
        // The resolved text is not needed here; the call is made for its list of unknown keys.
        Theme::Resolve(text, &unknown);
        EXPECT_TRUE(unknown.isEmpty()) << unknown.join(u", ").toStdString();
    }
}

TEST(LauncherApp, WindowStylesResolveAndParse) {
    // Qt reports a style sheet it cannot parse as a warning; none may come while the window is
    // built and each page is shown.
    static QStringList warnings;
    // The list outlives the test, so it is emptied in case the test runs more than once in the
    // same process.
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains(u"style", Qt::CaseInsensitive)) warnings << text;
        });
    {
        // The inner scope destroys the window while the handler is still installed, so warnings
        // from its teardown are caught too.
        WindowForm window;
        window.show();
        // A non-fatal check, since leaving the test here would skip restoring the previous message
        // handler.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const char* page : {"PageAccount", "PageNews", "PageSettings", "PageLogs"}) {
            window.findChild<QWidget*>(QString::fromLatin1(page))->show();
            // Handles the events posted by showing the page, so that its widgets are styled while
            // warnings are being collected.
            QTest::qWait(0);
        }
        // A theme( left in a widget's own sheet means that the sheet was set without its keys
        // being resolved.
        for (const QWidget* widget : window.findChildren<QWidget*>())
            EXPECT_FALSE(widget->styleSheet().contains(u"theme(")) << widget->objectName().toStdString();
    }
    // Restored before the result is checked, so later messages go to the usual handler again.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u"\n").toStdString();
}

TEST(LauncherApp, IsDarkWithOnlyItsOwnFonts) {
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), kBg);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), kFg);
    EXPECT_EQ(QApplication::palette().color(QPalette::PlaceholderText), kFg3);
    EXPECT_EQ(QApplication::font().family(), u"Geist");
    EXPECT_EQ(QApplication::font().pixelSize(), 14);
    // The tests' font set-up hides the system's fonts (only fontconfig's generic names remain):
    // what is drawn comes from the application's resources.
    const QStringList ours{u"Geist"_s, u"Geist Medium"_s, u"Geist SemiBold"_s, u"JetBrains Mono"_s,
                           u"JetBrains Mono Medium"_s};
    const QStringList generic{u"Monospace"_s, u"Sans Serif"_s, u"Serif"_s};
    const QStringList families = QFontDatabase::families();
    // Checked in both directions: each bundled family must be present, and each family present
    // must be bundled or generic. A system font that slipped in could otherwise change text widths
    // from one machine to another.
    for (const QString& family : ours)
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
    for (const QString& family : families)
        EXPECT_TRUE(ours.contains(family) || generic.contains(family)) << family.toStdString();
    // The Bold style must be found under the family Geist itself, beside the families that carry a
    // weight in their names.
    EXPECT_TRUE(QFontDatabase::styles(u"Geist"_s).contains(u"Bold"_s));
}

// Saves the gallery in its starting state, with the pointer parked and no button pressed, for
// inspection by eye.
TEST_F(LauncherTheme, Screenshot) {
    test::SaveScreenshot(window_.get(), u"theme.png"_s);
}

}  // namespace
}  // namespace brenmark
