/*
 * Adds an empty state to QSpinBox through the flag empty_, which user edits and SetNumber change
 * and the text and stepping overrides consult. While the box is empty, value() still returns the
 * last number held, so callers read Number() instead.
 */
#include "widgets/NumberBox.h"

#include <QLineEdit>

#include <algorithm>

namespace brenmark {

NumberBox::NumberBox(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // Clearing the text clears the number; typing digits gives one again.
    connect(lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { empty_ = text.trimmed().isEmpty(); });
    lineEdit()->clear();
}

std::optional<int> NumberBox::Number() const {
    if (empty_) return std::nullopt;
    return value();
}

void NumberBox::SetNumber(std::optional<int> number) {
    // Set before setValue, which gets its text from textFromValue and would otherwise be given an
    // empty one.
    empty_ = !number.has_value();
    if (number) {
        // Shown again even when the value is the one held before it was emptied.
        setValue(*number);
        // Uses value(), not *number: with a maximum of 100, SetNumber(500) shows 100.
        lineEdit()->setText(textFromValue(value()));
    } else {
        lineEdit()->clear();
    }
}

void NumberBox::stepBy(int steps) {
    if (empty_) {
        SetNumber(minimum());
        return;
    }
    QSpinBox::stepBy(steps);
}

QString NumberBox::textFromValue(int value) const {
    if (empty_) return QString();
    return QString::number(value);
}

int NumberBox::valueFromText(const QString& text) const {
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    // Empty text yields the number already held, so clearing the box does not change value().
    return ok ? number : value();
}

QValidator::State NumberBox::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    if (text.isEmpty()) return QValidator::Acceptable;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return QValidator::Invalid;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    // With bounds 512 to 4096, "5000" is refused as typed, while "5" is Intermediate because
    // further digits may bring it into range.
    if (!ok || number > maximum()) return QValidator::Invalid;
    return number < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
}

void NumberBox::fixup(QString& input) const {
    const QString text = input.trimmed();
    if (text.isEmpty()) return;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    // With a minimum of 512, an unfinished "5" becomes "512".
    input = QString::number(ok ? std::clamp<qlonglong>(number, minimum(), maximum()) : value());
}

QAbstractSpinBox::StepEnabled NumberBox::stepEnabled() const {
    // The base class judges by the held number and would disable stepping up if that were the
    // maximum.
    if (empty_) return StepUpEnabled | StepDownEnabled;
    return QSpinBox::stepEnabled();
}

}  // namespace brenmark
