#pragma once
// The item list every layout of our own keeps: children in the order added, owned by the layout,
// with no margins of its own. A subclass only measures and places them.
#include <QLayout>
#include <QList>

namespace brenmark {

class ItemLayout : public QLayout {
    Q_OBJECT

  public:
    explicit ItemLayout(QWidget* parent = nullptr);
    ~ItemLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

  protected:
    QList<QLayoutItem*> items_;
};

}  // namespace brenmark
