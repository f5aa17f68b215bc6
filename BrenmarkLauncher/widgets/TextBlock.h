#pragma once
// A run of plain text: drawn by itself so that a gradient foreground spans each line, lines can
// have a fixed height, and text that does not fit can end in "…" instead of being cut.
// Letter spacing comes with the font (the style sheet's letter-spacing).
#include <QLabel>
#include <QString>

class QTextLayout;

namespace brenmark {

class TextBlock : public QLabel {
    Q_OBJECT
    Q_PROPERTY(qreal lineHeight READ LineHeight WRITE SetLineHeight)
    Q_PROPERTY(Trimming textTrimming READ TextTrimming WRITE SetTextTrimming)

  public:
    // CharacterEllipsis: a single line too long for the width ends in "…" (no effect when wrapping).
    enum class Trimming { None, CharacterEllipsis };
    Q_ENUM(Trimming)

    explicit TextBlock(QWidget* parent = nullptr);
    explicit TextBlock(const QString& text, QWidget* parent = nullptr);

    // Height of every line, the text centred in it; 0 takes the font's own line spacing.
    qreal LineHeight() const { return lineHeight_; }
    void SetLineHeight(qreal height);
    Trimming TextTrimming() const { return trimming_; }
    void SetTextTrimming(Trimming trimming);

    // The text as drawn at the current width (with "…" when trimmed).
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString Displayed(qreal width) const;
    // Lays `text` out in lines of at most `width` (negative: unbounded); returns the size taken.
    QSizeF LayOut(QTextLayout& layout, const QString& text, qreal width) const;
    QSize Margins() const;
    void Invalidate();

    qreal lineHeight_ = 0;
    Trimming trimming_ = Trimming::None;
    // The unbounded size of the text, kept until the text, font or settings change.
    mutable QSizeF natural_{-1, -1};
    mutable QString naturalText_;
    mutable bool naturalWrap_ = false;
};

}  // namespace brenmark
