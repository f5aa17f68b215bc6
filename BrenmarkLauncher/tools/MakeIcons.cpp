// Draws the launcher's icon into the given Assets folder: icon.ico (PNG images of 16, 24, 32, 48,
// 64 and 256 pixels) and 128x128.png. A near-black rounded square holds a teal ring, a teal disc
// at its centre and four thin, dimmer spokes joining them above, below, left and right.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QImage Draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x09, 0x09, 0x0B));
    painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);

    const QColor teal(0x2D, 0xD4, 0xBF);
    const QPointF centre(side / 2, side / 2);
    // Small images keep strokes at least a pixel or so wide, or they would vanish.
    const qreal ringRadius = side * 0.30;
    const qreal ringWidth = std::max<qreal>(1.5, side * 0.075);
    const qreal discRadius = std::max<qreal>(1.5, side * 0.11);
    const qreal spokeWidth = std::max<qreal>(1.0, side * 0.035);

    QColor dim = teal;
    dim.setAlphaF(0.55);
    painter.setPen(QPen(dim, spokeWidth, Qt::SolidLine, Qt::FlatCap));
    const QPointF directions[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const QPointF& d : directions)
        painter.drawLine(centre + d * discRadius, centre + d * (ringRadius - ringWidth / 2));

    painter.setPen(QPen(teal, ringWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, ringRadius, ringRadius);

    painter.setPen(Qt::NoPen);
    painter.setBrush(teal);
    painter.drawEllipse(centre, discRadius, discRadius);
    return image;
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void Put16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(QByteArray& out, qint64 value) {
    Put16(out, static_cast<int>(value & 0xFFFF));
    Put16(out, static_cast<int>((value >> 16) & 0xFFFF));
}

// An ICO file whose images are stored as PNG streams.
QByteArray Ico(const std::vector<int>& sizes) {
    std::vector<QByteArray> images;
    for (int size : sizes)
        images.push_back(Png(Draw(size)));
    QByteArray out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // icon
    Put16(out, static_cast<int>(sizes.size()));
    qint64 offset = 6 + 16 * static_cast<qint64>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int side = sizes[i] >= 256 ? 0 : sizes[i];  // 0 means 256
        out.append(static_cast<char>(side));
        out.append(static_cast<char>(side));
        out.append('\0');  // no palette
        out.append('\0');  // reserved
        Put16(out, 1);     // colour planes
        Put16(out, 32);    // bits per pixel
        Put32(out, images[i].size());
        Put32(out, offset);
        offset += images[i].size();
    }
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Assets folder>\n", argv[0]);
        return 2;
    }
    const QString assets = QString::fromLocal8Bit(argv[1]);
    const bool ok = Write(assets + QStringLiteral("/icon.ico"), Ico({16, 24, 32, 48, 64, 256})) &&
                    Write(assets + QStringLiteral("/128x128.png"), Png(Draw(128)));
    return ok ? 0 : 1;
}
