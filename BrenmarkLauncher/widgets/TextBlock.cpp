/*
 * Measures and draws the label's text through one routine, LayOut, so that the size hints and the
 * painting agree on line breaks and heights. sizeHint caches the unbounded size; heightForWidth
 * and paintEvent lay the text out afresh for the width they are given. Trimming takes place just
 * before drawing, so it does not shrink the preferred size.
 */
#include "widgets/TextBlock.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "theme/Brushes.h"

namespace brenmark {
namespace {

// A line width that stands for no limit, since QTextLine needs a finite one.
constexpr qreal kUnbounded = 1e6;

}  // namespace

TextBlock::TextBlock(QWidget* parent) : TextBlock(QString(), parent) {}

TextBlock::TextBlock(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TextBlock::SetLineHeight(qreal height) {
    lineHeight_ = height;
    Invalidate();
}

void TextBlock::SetTextTrimming(Trimming trimming) {
    trimming_ = trimming;
    Invalidate();
}

void TextBlock::Invalidate() {
    // A negative width marks the cached size as stale; sizeHint measures again when next asked.
    natural_ = QSizeF(-1, -1);
    updateGeometry();
    update();
}

void TextBlock::changeEvent(QEvent* event) {
    // Dropped before the base class handles the event, so a size requested from there is measured
    // in the new font.
    if (event->type() == QEvent::FontChange) natural_ = QSizeF(-1, -1);
    QLabel::changeEvent(event);
}

QSize TextBlock::Margins() const {
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

QString TextBlock::Displayed(qreal width) const {
    // Wrapped text is never trimmed, and a negative width means there is no limit to trim to.
    if (trimming_ == Trimming::None || wordWrap() || width < 0) return text();
    return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, width);
}

QString TextBlock::ShownText() const {
    return Displayed(contentsRect().width());
}

QSizeF TextBlock::LayOut(QTextLayout& layout, const QString& text, qreal width) const {
    QString lines = text;
    // QTextLayout breaks lines at the Unicode line separator, not at a newline character.
    lines.replace(u'\n', QChar::LineSeparator);
    layout.setText(lines);
    layout.setFont(font());
    QTextOption option;
    const bool wrap = wordWrap() && width >= 0;
    // A word wider than the line is broken inside rather than left to run over.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Must come before the height is read, as it adds the font's leading to it.
        line.setLeadingIncluded(true);
        line.setLineWidth(wrap ? width : kUnbounded);
        const qreal box = lineHeight_ > 0 ? lineHeight_ : line.height();
        // Centres the line in its box: with a line height of 20 and text 16 high, the first line
        // sits at 2 and the second at 22. A box smaller than the text gives a negative offset, and
        // lines may overlap.
        line.setPosition(QPointF(0, y + (box - line.height()) / 2));
        y += box;
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

QSize TextBlock::sizeHint() const {
    // Text and wrapping are compared here because QLabel's setters for them do not go through
    // Invalidate.
    if (natural_.width() < 0 || naturalText_ != text() || naturalWrap_ != wordWrap()) {
        QTextLayout layout;
        natural_ = LayOut(layout, text(), -1);
        naturalText_ = text();
        naturalWrap_ = wordWrap();
    }
    return QSize(static_cast<int>(std::ceil(natural_.width())),
                 static_cast<int>(std::ceil(natural_.height()))) +
           Margins();
}

QSize TextBlock::minimumSizeHint() const {
    const QSize natural = sizeHint();
    if (!wordWrap() && trimming_ == Trimming::None) return natural;
    // Wrapped or trimmed text may get as narrow as the layout makes it; its height follows.
    QFontMetricsF metrics(font());
    const qreal line = lineHeight_ > 0 ? lineHeight_ : metrics.lineSpacing();
    return QSize(Margins().width(), static_cast<int>(std::ceil(line)) + Margins().height());
}

bool TextBlock::hasHeightForWidth() const {
    return wordWrap();
}

int TextBlock::heightForWidth(int width) const {
    if (!wordWrap()) return sizeHint().height();
    QTextLayout layout;
    // Kept at zero or more, since LayOut takes a negative width as unbounded.
    const QSizeF size = LayOut(layout, text(), std::max(0, width - Margins().width()));
    return static_cast<int>(std::ceil(size.height())) + Margins().height();
}

void TextBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRectF box = contentsRect();
    QTextLayout layout;
    const QSizeF size = LayOut(layout, Displayed(box.width()), wordWrap() ? box.width() : -1);

    // Swaps left and right for right-to-left layouts, so the tests below deal with actual sides.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal top = box.top();
    if (align & Qt::AlignVCenter)
        top += (box.height() - size.height()) / 2;
    else if (align & Qt::AlignBottom)
        top += box.height() - size.height();

    painter.setRenderHint(QPainter::TextAntialiasing);
    const QBrush brush = palette().brush(foregroundRole());
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // In a box 100 wide, a line of 60 leaves 40: centred it moves by 20, right-aligned by 40.
        // For a line wider than the box this is negative, and centred text runs over both edges.
        const qreal free = box.width() - line.naturalTextWidth();
        qreal left = box.left();
        if (align & Qt::AlignHCenter)
            left += free / 2;
        else if (align & Qt::AlignRight)
            left += free;
        // A gradient foreground runs from the top to the bottom of each line's box.
        const QRectF lineBox(left, top + line.y(), line.naturalTextWidth(), line.height());
        painter.setPen(QPen(Brushes::MapToBounds(brush, lineBox), 0));
        // draw adds the line's own position, so it gets the top of the block and not line.y().
        line.draw(&painter, QPointF(left, top));
    }
}

}  // namespace brenmark
