// The window icon: an ICO of six PNG images, and the 128 x 128 PNG drawn the same way.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

namespace brenmark {
namespace {

int Read16(const QByteArray& bytes, qsizetype at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

qint64 Read32(const QByteArray& bytes, qsizetype at) {
    return Read16(bytes, at) | static_cast<qint64>(Read16(bytes, at + 2)) << 16;
}

void ExpectTheDrawing(const QImage& image) {
    const int side = image.width();
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // rounded, transparent corners
    EXPECT_EQ(image.pixelColor(side - 1, side - 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(side / 2, side / 2).rgb(), QColor(0x2D, 0xD4, 0xBF).rgb());  // the disc
    if (side >= 32) {
        EXPECT_EQ(image.pixelColor(side / 10, side / 2), QColor(0x09, 0x09, 0x0B));  // the square
    }
}

TEST(LauncherIcon, IcoHoldsSixPngImagesFrom16To256) {
    QFile file(QStringLiteral(":/Assets/icon.ico"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    ASSERT_GE(ico.size(), 6);
    EXPECT_EQ(Read16(ico, 0), 0);
    EXPECT_EQ(Read16(ico, 2), 1);
    ASSERT_EQ(Read16(ico, 4), 6);
    const int sides[] = {16, 24, 32, 48, 64, 256};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(sides[i]);
        const qsizetype entry = 6 + 16 * i;
        const int stored = static_cast<unsigned char>(ico[entry]);
        EXPECT_EQ(stored == 0 ? 256 : stored, sides[i]);
        EXPECT_EQ(Read16(ico, entry + 6), 32);
        const QByteArray png = ico.mid(Read32(ico, entry + 12), Read32(ico, entry + 8));
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage image = QImage::fromData(png, "PNG");
        ASSERT_EQ(image.size(), QSize(sides[i], sides[i]));
        ExpectTheDrawing(image);
    }
}

TEST(LauncherIcon, PngAssetIs128Square) {
    const QImage image(QStringLiteral(":/Assets/128x128.png"));
    ASSERT_EQ(image.size(), QSize(128, 128));
    ExpectTheDrawing(image);
}

}  // namespace
}  // namespace brenmark
