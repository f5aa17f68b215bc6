/*
 * Turns path text into painter path segments in a single pass. Reader splits the text into command
 * letters, numbers and arc flags, and Parse runs one command per turn of its loop, repeating the
 * last one while numbers follow. Between turns Parse carries the current point, the start of the
 * subpath and the last control point, on which relative, closing and smooth commands depend. Arcs
 * go through ArcTo, which converts them to cubic curves. A command's arguments are read in full
 * before anything is added to the path, so a truncated command adds nothing.
 */
#include "widgets/PathData.h"

#include <QtMath>

#include <cmath>
#include <optional>

namespace brenmark::PathData {
namespace {

// A cursor over the text. A read that finds no match returns nullopt with at most separators
// skipped. It holds a view, so the text must outlive it.
class Reader {
  public:
    explicit Reader(QStringView text) : text_(text) {}

    void SkipSeparators() {
        while (pos_ < text_.size() && (text_[pos_].isSpace() || text_[pos_] == u','))
            ++pos_;
    }
    bool AtEnd() {
        SkipSeparators();
        return pos_ >= text_.size();
    }
    // A command letter, if one comes next.
    std::optional<QChar> Command() {
        SkipSeparators();
        // The letter e belongs to a number's exponent and is not taken as a command. Other letters
        // are returned unchecked; Parse's switch rejects those it does not know.
        if (pos_ < text_.size() && text_[pos_].isLetter() && text_[pos_] != u'e' && text_[pos_] != u'E')
            return text_[pos_++];
        return std::nullopt;
    }
    bool NumberFollows() {
        SkipSeparators();
        if (pos_ >= text_.size()) return false;
        const QChar c = text_[pos_];
        return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
    }
    // Takes the longest number at the cursor and stops where the next one begins: "0.709-1.528"
    // gives 0.709 and then -1.528, and ".5.5" gives 0.5 twice.
    std::optional<qreal> Number() {
        SkipSeparators();
        const qsizetype start = pos_;
        auto digits = [&] {
            const qsizetype from = pos_;
            while (pos_ < text_.size() && text_[pos_].isDigit())
                ++pos_;
            return pos_ > from;
        };
        if (pos_ < text_.size() && (text_[pos_] == u'-' || text_[pos_] == u'+')) ++pos_;
        bool any = digits();
        if (pos_ < text_.size() && text_[pos_] == u'.') {
            ++pos_;
            // digits() stands first because it must run even when whole digits were found; the
            // other way round, the fraction would stay unread.
            any = digits() || any;
        }
        if (!any) {
            pos_ = start;
            return std::nullopt;
        }
        if (pos_ < text_.size() && (text_[pos_] == u'e' || text_[pos_] == u'E')) {
            const qsizetype mark = pos_++;
            if (pos_ < text_.size() && (text_[pos_] == u'-' || text_[pos_] == u'+')) ++pos_;
            // Without digits after it, the e is not an exponent, and the cursor returns to it:
            // "2e" reads as 2.
            if (!digits()) pos_ = mark;
        }
        bool ok = false;
        const qreal value = text_.mid(start, pos_ - start).toDouble(&ok);
        // Catches text that has the right shape but no usable value, such as 1e999, which
        // overflows.
        if (!ok) {
            pos_ = start;
            return std::nullopt;
        }
        return value;
    }
    // An arc flag is a single '0' or '1' and needs no separator after it.
    std::optional<bool> Flag() {
        SkipSeparators();
        // Takes one character where Number() would take more: in "00-1-1" the flags are 0 and 0
        // and the end point is (-1, -1), whereas Number() would read "00" as one value.
        if (pos_ < text_.size() && (text_[pos_] == u'0' || text_[pos_] == u'1')) return text_[pos_++] == u'1';
        return std::nullopt;
    }

  private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// Endpoint arc (SVG 1.1, appendix F.6) as cubic segments of at most 90 degrees.
void ArcTo(QPainterPath& path, QPointF from, qreal rx, qreal ry, qreal rotationDeg, bool largeArc, bool sweep,
           QPointF to) {
    if (from == to) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const qreal phi = qDegreesToRadians(rotationDeg);
    const qreal cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const qreal dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // Half the chord between the end points, turned into the ellipse's own axes.
    const qreal x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    const qreal lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // The radii are too small to span the end points, so both grow by the same factor. With radius
    // 5 and points 20 apart, x1 is 10 and lambda 4, which doubles the radius to 10 and gives a
    // half circle.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const qreal num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const qreal den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push num slightly below zero when the ellipse just reaches both points, and the
    // square root would then be NaN.
    qreal coef = den == 0 ? 0 : std::sqrt(std::max<qreal>(0, num / den));
    // Two ellipses pass through both points; the flags together pick which centre is used.
    if (largeArc == sweep) coef = -coef;
    const qreal cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    // Turns the centre back and moves it to the chord's midpoint. For IcoGlobe's arc from (22, 12)
    // to (2, 12) with radius 10, coef is 0 and the centre is (12, 12).
    const qreal cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const qreal cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
    auto angle = [](qreal ux, qreal uy, qreal vx, qreal vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const qreal theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    qreal delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // atan2 gives the shorter way round, so a full turn is added or taken off when its direction
    // disagrees with sweep: -90 degrees with sweep set becomes 270.
    if (!sweep && delta > 0) delta -= 2 * M_PI;
    if (sweep && delta < 0) delta += 2 * M_PI;

    // The small tolerance keeps rounding from splitting an exact quarter turn in two. 270 degrees
    // gives 3 segments, 91 gives 2.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9)));
    const qreal step = delta / segments;
    // Handle length that makes a cubic follow the arc, about 0.5523 for a quarter turn. It is
    // negative when the angle decreases, which turns the handles the right way round.
    const qreal k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](qreal t) {
        const qreal x = rx * std::cos(t), y = ry * std::sin(t);
        return QPointF(cosPhi * x - sinPhi * y + cx, sinPhi * x + cosPhi * y + cy);
    };
    auto derivative = [&](qreal t) {
        const qreal x = -rx * std::sin(t), y = ry * std::cos(t);
        return QPointF(cosPhi * x - sinPhi * y, sinPhi * x + cosPhi * y);
    };
    qreal t = theta1;
    for (int i = 0; i < segments; ++i) {
        const qreal next = t + step;
        // The last segment ends on the given point itself, so rounding leaves no gap before what
        // follows.
        const QPointF end = i + 1 == segments ? to : point(next);
        path.cubicTo(point(t) + k * derivative(t), end - k * derivative(next), end);
        t = next;
    }
}

}  // namespace

QPainterPath Parse(QStringView data) {
    QPainterPath path;
    Reader in(data);
    QPointF current, subpathStart, lastControl;
    QChar previous;  // the last command run, for the reflected control points of S and T
    QChar command;

    while (!in.AtEnd()) {
        if (auto next = in.Command()) {
            command = *next;
        } else if (command.isNull() || command == u'Z' || command == u'z' || !in.NumberFollows()) {
            // Z takes no numbers, so it cannot be repeated either.
            break;  // numbers without a command to repeat, or a stray character
        } else if (command == u'M') {
            command = u'L';  // coordinates after a moveto are implicit linetos
        } else if (command == u'm') {
            command = u'l';
        }
        const bool relative = command.isLower();
        // Fixed for the whole command: in a relative curve, the control points and the end point
        // all count from the point where the command began.
        const QPointF origin = relative ? current : QPointF();
        const char op = static_cast<char>(command.toUpper().unicode());
        auto pointAt = [&](QPointF base) -> std::optional<QPointF> {
            const auto x = in.Number();
            if (!x) return std::nullopt;
            const auto y = in.Number();
            if (!y) return std::nullopt;
            return base + QPointF(*x, *y);
        };
        // Mirrors the last control point through the current point if the previous command is one
        // of `kinds`: with current (10, 10) and control (8, 6) it gives (12, 14). After other
        // commands the current point itself serves as the control point.
        auto reflected = [&](const char* kinds) {
            const char prev = static_cast<char>(previous.toUpper().unicode());
            for (const char* k = kinds; *k; ++k)
                if (prev == *k) return 2 * current - lastControl;
            return current;
        };

        switch (op) {
            case 'Z':
                path.closeSubpath();
                // A relative command after Z counts from the start of the subpath, not from the
                // last point drawn.
                current = subpathStart;
                previous = command;
                // Skips the assignment below the switch, hence the one just above.
                continue;
            case 'M': {
                const auto p = pointAt(origin);
                if (!p) return path;
                path.moveTo(*p);
                current = subpathStart = *p;
                break;
            }
            case 'L': {
                const auto p = pointAt(origin);
                if (!p) return path;
                path.lineTo(*p);
                current = *p;
                break;
            }
            case 'H': {
                const auto x = in.Number();
                if (!x) return path;
                current.setX(*x + (relative ? current.x() : 0));
                path.lineTo(current);
                break;
            }
            case 'V': {
                const auto y = in.Number();
                if (!y) return path;
                current.setY(*y + (relative ? current.y() : 0));
                path.lineTo(current);
                break;
            }
            case 'C': {
                // Each pair is read only if the one before it succeeded, so a missing number
                // carries through to p and one check is enough.
                const auto c1 = pointAt(origin), c2 = c1 ? pointAt(origin) : c1,
                           p = c2 ? pointAt(origin) : c2;
                if (!p) return path;
                path.cubicTo(*c1, *c2, *p);
                lastControl = *c2;
                current = *p;
                break;
            }
            case 'S': {
                const QPointF c1 = reflected("CS");
                const auto c2 = pointAt(origin), p = c2 ? pointAt(origin) : c2;
                if (!p) return path;
                path.cubicTo(c1, *c2, *p);
                lastControl = *c2;
                current = *p;
                break;
            }
            case 'Q': {
                const auto c = pointAt(origin), p = c ? pointAt(origin) : c;
                if (!p) return path;
                path.quadTo(*c, *p);
                lastControl = *c;
                current = *p;
                break;
            }
            case 'T': {
                const QPointF c = reflected("QT");
                const auto p = pointAt(origin);
                if (!p) return path;
                path.quadTo(c, *p);
                // The mirrored point is stored, so a run of T commands keeps mirroring from one
                // curve to the next.
                lastControl = c;
                current = *p;
                break;
            }
            case 'A': {
                const auto rx = in.Number(), ry = rx ? in.Number() : rx, rotation = ry ? in.Number() : ry;
                const auto large = rotation ? in.Flag() : std::nullopt;
                const auto sweep = large ? in.Flag() : std::nullopt;
                const auto p = sweep ? pointAt(origin) : std::nullopt;
                if (!p) return path;
                ArcTo(path, current, *rx, *ry, *rotation, *large, *sweep, *p);
                current = *p;
                break;
            }
            default:
                return path;  // not a path command
        }
        previous = command;
    }
    return path;
}

}  // namespace brenmark::PathData
