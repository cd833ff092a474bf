// Helper of the end-to-end test, run beside the real program:
//   size PICTURE               the picture's width and height
//   grab OUT.png [X Y W H]     the X screen as the server holds it, or a part
//   find SCREEN.png VIEW.png   where VIEW lies in SCREEN, pixel for pixel
//   diff SCREEN.png VIEW.png X Y   how VIEW at (X, Y) differs from SCREEN
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Formats.h"
#include "PictureIO.h"

namespace {
// The picture's own width and height, as the viewer decodes it.
int Size(const char* picture)
{
    const QString path = QString::fromLocal8Bit(picture);
    const Bitmap24 b = CnvToBmp(path, OpenPictureType(path));
    std::printf("%d %d\n", b.Width(), b.Height());
    return 0;
}

bool Matches(const QImage& screen, const QImage& view, int x, int y)
{
    if (x + view.width() > screen.width() || y + view.height() > screen.height()) return false;
    for (int i = 0; i < view.height(); ++i)
        for (int j = 0; j < view.width(); ++j)
            if ((screen.pixel(x + j, y + i) & 0xffffff) != (view.pixel(j, i) & 0xffffff)) return false;
    return true;
}

// How far VIEW placed at (x, y) in SCREEN is from it: differing pixels and
// the largest difference of a channel.
int Diff(const char* screenFile, const char* viewFile, int x, int y)
{
    const QImage screen = QImage(QString::fromLocal8Bit(screenFile)).convertToFormat(QImage::Format_RGB32);
    const QImage view = QImage(QString::fromLocal8Bit(viewFile)).convertToFormat(QImage::Format_RGB32);
    long differing = 0;
    int largest = 0;
    for (int i = 0; i < view.height(); ++i)
        for (int j = 0; j < view.width(); ++j) {
            const QRgb a = screen.valid(x + j, y + i) ? screen.pixel(x + j, y + i) : 0;
            const QRgb b = view.pixel(j, i);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d) ++differing;
            largest = std::max(largest, d);
        }
    std::printf("%ld pixels differ, by up to %d\n", differing, largest);
    return differing ? 1 : 0;
}

int Find(const char* screenFile, const char* viewFile)
{
    const QImage screen = QImage(QString::fromLocal8Bit(screenFile)).convertToFormat(QImage::Format_RGB32);
    const QImage view = QImage(QString::fromLocal8Bit(viewFile)).convertToFormat(QImage::Format_RGB32);
    if (screen.isNull() || view.isNull()) return 2;
    const QRgb first = view.pixel(0, 0) & 0xffffff;
    for (int y = 0; y + view.height() <= screen.height(); ++y)
        for (int x = 0; x + view.width() <= screen.width(); ++x)
            if ((screen.pixel(x, y) & 0xffffff) == first && Matches(screen, view, x, y)) {
                std::printf("%d %d\n", x, y);
                return 0;
            }
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "size")) return Size(argv[2]);
    if (argc == 4 && !std::strcmp(argv[1], "find")) return Find(argv[2], argv[3]);
    if (argc == 6 && !std::strcmp(argv[1], "diff"))
        return Diff(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if ((argc == 3 || argc == 7) && !std::strcmp(argv[1], "grab")) {
        QGuiApplication app(argc, argv);
        QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        if (argc == 7) shot = shot.copy(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
        return shot.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
    }
    std::fprintf(stderr, "usage: e2e_probe size PICTURE | grab OUT [X Y W H] | find SCREEN VIEW | diff SCREEN VIEW X Y\n");
    return 2;
}
