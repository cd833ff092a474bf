// Helper of the end-to-end test, run beside the real program:
//   size PICTURE               the picture's width and height
//   grab OUT.png [X Y W H]     the X screen as the server holds it, or a part
//   find SCREEN.png VIEW.png   where VIEW lies in SCREEN, pixel for pixel
//   diff SCREEN.png VIEW.png X Y   how VIEW at (X, Y) differs from SCREEN
//   pixel PICTURE.png X Y      its pixel at (X, Y) as rrggbb
//   moving OUT.gif             a 64x64 GIF of four plain frames of 400 ms, for ever
//   watch X Y MS               the screen's pixel at (X, Y) for MS ms: a line
//                              "ms rrggbb" each time it changes
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gif_lib.h>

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
int WriteGifBytes(GifFileType* gif, const GifByteType* data, int n)
{
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(n), static_cast<std::FILE*>(gif->UserData)));
}

// Red, green, blue, white: one plain frame each, 40 cs, looping for ever.
int Moving(const char* out)
{
    std::FILE* file = std::fopen(out, "wb");
    if (!file) return 1;
    int error = 0;
    GifFileType* gif = EGifOpen(file, WriteGifBytes, &error);
    if (!gif) return 1;
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, 64, 64, 2, 0, map) == GIF_OK;
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK;
    const unsigned char loop[3] = {1, 0, 0};
    ok = ok && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    GifPixelType row[64];
    for (int f = 0; f < 4 && ok; ++f) {
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 40, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, 64, 64, false, nullptr) == GIF_OK;
        std::fill(row, row + 64, static_cast<GifPixelType>(f));
        for (int y = 0; y < 64 && ok; ++y) ok = EGifPutLine(gif, row, 64) == GIF_OK;
    }
    GifFreeMapObject(map);
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return std::fclose(file) == 0 && ok ? 0 : 1;
}

int Watch(int x, int y, int ms)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QElapsedTimer clock;
    clock.start();
    QRgb last = 0;
    bool first = true;
    while (clock.elapsed() < ms) {
        const QImage px = screen->grabWindow(0, x, y, 1, 1).toImage();
        if (px.isNull()) return 1;
        const QRgb c = px.pixel(0, 0) & 0xffffff;
        if (first || c != last) std::printf("%lld %06x\n", static_cast<long long>(clock.elapsed()), c);
        std::fflush(stdout);
        first = false;
        last = c;
    }
    return 0;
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
    if (argc == 3 && !std::strcmp(argv[1], "moving")) return Moving(argv[2]);
    if (argc == 5 && !std::strcmp(argv[1], "pixel")) {
        const QImage image(QString::fromLocal8Bit(argv[2]));
        const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
        if (!image.valid(x, y)) return 1;
        std::printf("%06x\n", image.pixel(x, y) & 0xffffff);
        return 0;
    }
    if (argc == 5 && !std::strcmp(argv[1], "watch")) {
        QGuiApplication app(argc, argv);
        return Watch(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    std::fprintf(stderr, "usage: e2e_probe size PICTURE | grab OUT [X Y W H] | find SCREEN VIEW | diff SCREEN VIEW X Y"
                         " | pixel PICTURE X Y | moving OUT | watch X Y MS\n");
    return 2;
}
