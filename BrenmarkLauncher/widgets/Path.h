#pragma once
// A shape drawn from path data: the icons (a key of IconGeometry) and the background waves.
// Everything it draws comes from properties, which the style sheet sets with qproperty-<name>.
// Strokes have round caps and joins. The widget's size follows shapeSize.
#include <QBrush>
#include <QPainterPath>
#include <QSize>
#include <QString>

#include "widgets/Visual.h"

namespace brenmark {

class Path : public Visual {
    Q_OBJECT
    Q_PROPERTY(QString data READ Data WRITE SetData)
    Q_PROPERTY(QString icon READ Icon WRITE SetIcon)
    Q_PROPERTY(Stretch stretch READ GetStretch WRITE SetStretch)
    Q_PROPERTY(QBrush fill READ Fill WRITE SetFill)
    Q_PROPERTY(QBrush stroke READ Stroke WRITE SetStroke)
    Q_PROPERTY(qreal strokeThickness READ StrokeThickness WRITE SetStrokeThickness)
    Q_PROPERTY(qreal opacity READ Opacity WRITE SetOpacity)
    Q_PROPERTY(QSize shapeSize READ ShapeSize WRITE SetShapeSize)

  public:
    // None: the geometry at its own coordinates. Fill: its bounds stretched over the box.
    // Uniform: its bounds scaled evenly to fit the box, at the box's top left.
    enum class Stretch { None, Fill, Uniform };
    Q_ENUM(Stretch)

    explicit Path(QWidget* parent = nullptr);

    QString Data() const { return data_; }
    void SetData(const QString& data);  // SVG path data
    QString Icon() const { return icon_; }
    void SetIcon(const QString& key);  // a key of IconGeometry
    Stretch GetStretch() const { return stretch_; }
    void SetStretch(Stretch stretch);
    QBrush Fill() const { return fill_; }
    void SetFill(const QBrush& fill);
    QBrush Stroke() const { return stroke_; }
    void SetStroke(const QBrush& stroke);
    qreal StrokeThickness() const { return strokeThickness_; }
    void SetStrokeThickness(qreal thickness);
    qreal Opacity() const { return opacity_; }
    void SetOpacity(qreal opacity);
    // The box the shape is laid out in; a negative side is left to the layout. A stroke may reach
    // half its thickness beyond the box, so the widget keeps that much room around it.
    QSize ShapeSize() const { return shapeSize_; }
    void SetShapeSize(const QSize& size);

    // The geometry as drawn, in widget coordinates.
    QPainterPath Placed() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int Room() const;
    void ApplySize();

    QString data_;
    QString icon_;
    QPainterPath geometry_;
    Stretch stretch_ = Stretch::None;
    QBrush fill_;
    QBrush stroke_;
    qreal strokeThickness_ = 1;
    qreal opacity_ = 1;
    QSize shapeSize_{-1, -1};
};

}  // namespace brenmark
