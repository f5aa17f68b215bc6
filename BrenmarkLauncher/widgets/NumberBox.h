#pragma once
// A box for a whole number within bounds, stepped by its buttons, the arrow keys or the wheel.
// It may also hold no number at all (it starts so): it then shows nothing, and the first step
// gives the minimum. Numbers are shown as plain digits, without group separators, whatever the
// locale.
#include <QSpinBox>

#include <optional>

namespace brenmark {

class NumberBox : public QSpinBox {
    Q_OBJECT

  public:
    explicit NumberBox(QWidget* parent = nullptr);

    std::optional<int> Number() const;
    // An absent number empties the box; a present one is kept within the bounds.
    void SetNumber(std::optional<int> number);

    void stepBy(int steps) override;

  protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    StepEnabled stepEnabled() const override;

  private:
    bool empty_ = true;
};

}  // namespace brenmark
