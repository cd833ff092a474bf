// Writes the pictures that the clipboard end-to-end test offers from another
// program: whole ones, ones cut short, and one that declares twice the pixel
// limit. Usage: clip_fixtures DIR
#include <QFile>
#include <QString>
#include <cstdio>

#include "Formats.h"
#include "HostileFiles.h"
#include "PictureIO.h"

namespace {
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: clip_fixtures DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const Bitmap24 picture = Pattern(120, 90);
    const QByteArray bmp = EncodePicture(picture, PicBmp);
    const QByteArray jpg = EncodePicture(picture, PicJpg);
    // Two sizes, so that taking the second picture changes the caption.
    const bool ok = Write(dir + "whole.png", EncodePicture(Pattern(100, 75), PicPng)) && Write(dir + "whole.bmp", bmp) &&
                    Write(dir + "cut.bmp", bmp.left(bmp.size() * 6 / 10)) &&
                    Write(dir + "cut.jpg", jpg.left(jpg.size() * 6 / 10)) &&
                    // 20000 x 19990: within each side's limit, twice the pixel limit.
                    Write(dir + "huge.png", PngOfSize(20000, 19990, QByteArray(20001 * 8, '\0')));
    return ok ? 0 : 1;
}
