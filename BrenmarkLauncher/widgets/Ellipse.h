#pragma once
// A filled ellipse over the whole widget (the status dots); the fill comes from qproperty-fill.
#include <QBrush>

#include "widgets/Visual.h"

namespace brenmark {

class Ellipse : public Visual {
    Q_OBJECT
    Q_PROPERTY(QBrush fill READ Fill WRITE SetFill)

  public:
    explicit Ellipse(QWidget* parent = nullptr);

    QBrush Fill() const { return fill_; }
    void SetFill(const QBrush& fill);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QBrush fill_;
};

}  // namespace brenmark
