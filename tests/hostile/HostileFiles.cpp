/*
 * Assembles malformed pictures byte by byte. Small writers append integers in each format's byte
 * order, and per-format builders put freely chosen sizes in front of a few bytes of pixel data.
 * The list function uses these builders for oversized and zero-sized cases, then encodes one real
 * pattern in five formats and cuts, swaps or edits the results. Each entry pairs its bytes with
 * the message text to expect, or nullptr where the wording is left open.
 */
#include "HostileFiles.h"

#include <QtEndian>
#include <zlib.h>

#include <algorithm>

#include "Formats.h"
#include "PictureIO.h"

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to this source.
const char* const TooLargeText = "画像が大きすぎます";

namespace {

void Be32(QByteArray& b, quint32 v)
{
    char c[4];
    qToBigEndian(v, c);
    b.append(c, 4);
}
void Le16(QByteArray& b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void Le32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

void PngChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    // The length counts the data alone, while the CRC below also covers the four type letters.
    Be32(png, static_cast<quint32>(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    png += body;
    Be32(png, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), body.size())));
}

QByteArray Zlib(const QByteArray& raw)
{
    // compress2 reads size as the capacity of the buffer and overwrites it with the bytes used, so
    // the buffer starts at the worst case and is trimmed afterwards.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              static_cast<uLong>(raw.size()), 9);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

QByteArray Bmp(qint32 w, qint32 h, quint16 bpp = 24)
{
    QByteArray b("BM");
    Le32(b, 54 + 16);
    Le32(b, 0);
    Le32(b, 54);
    Le32(b, 40);
    Le32(b, static_cast<quint32>(w));
    // The cast keeps the two's-complement bits: -100000 is stored as 0xFFFE7960, which BMP reads
    // as rows running top to bottom.
    Le32(b, static_cast<quint32>(h));
    Le16(b, 1);
    Le16(b, bpp);
    for (int i = 0; i < 6; ++i) Le32(b, 0);
    return b + QByteArray(16, '\x7f');
}

// Logical screen w x h, one frame of fw x fh.
QByteArray Gif(quint16 w, quint16 h, quint16 fw, quint16 fh)
{
    QByteArray g("GIF89a");
    Le16(g, w);
    Le16(g, h);
    g += QByteArray("\x80\x00\x00" "\x00\x00\x00" "\xff\xff\xff", 9); // two colours
    g += ',';
    Le16(g, 0);
    Le16(g, 0);
    Le16(g, fw);
    Le16(g, fh);
    // The two LZW bytes 4c 01 hold three 3-bit codes, low bits first: 4 (clear), 1 (a pixel), 5
    // (end). That is one pixel, whatever frame size is declared. The explicit length keeps the
    // zero bytes.
    g += QByteArray("\x00" "\x02" "\x02\x4c\x01" "\x00" ";", 7);
    return g;
}
QByteArray Gif(quint16 w, quint16 h) { return Gif(w, h, w, h); }

// Baseline, one component; the scan is a few bytes, not the picture.
QByteArray Jpeg(quint16 w, quint16 h)
{
    QByteArray j("\xff\xd8", 2);
    j += QByteArray("\xff\xdb\x00\x43\x00", 5) + QByteArray(64, '\x01');
    j += QByteArray("\xff\xc0\x00\x0b\x08", 5);
    // A JPEG frame header stores the height before the width, high byte first.
    j += char(h >> 8);
    j += char(h & 0xff);
    j += char(w >> 8);
    j += char(w & 0xff);
    j += QByteArray("\x01\x01\x11\x00", 4);
    // One code, a single 0 bit, standing for symbol 0; the AC table below is the same. A block
    // thus takes two zero bits, and the four zero bytes of the scan cover just 16 blocks.
    j += QByteArray("\xff\xc4\x00\x14\x00", 5) + QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray(1, '\0');
    j += QByteArray("\xff\xc4\x00\x14\x10", 5) + QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray(1, '\0');
    j += QByteArray("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    j += QByteArray("\x00\x00\x00\x00", 4);
    j += QByteArray("\xff\xd9", 2);
    return j;
}

// Little-endian, one strip of 8-bit grey.
QByteArray Tiff(quint32 w, quint32 h)
{
    QByteArray t("II*\0", 4);
    Le32(t, 8);
    const struct {
        quint16 tag, type;
        quint32 value;
    } entries[] = {
        {256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
        {273, 4, 8 + 2 + 10 * 12 + 4}, {277, 3, 1}, {278, 4, h}, {279, 4, 16}, {284, 3, 1},
    };
    Le16(t, 10);
    for (const auto& e : entries) {
        Le16(t, e.tag);
        Le16(t, e.type);
        Le32(t, 1);
        if (e.type == 3) {
            // A SHORT sits in the first two bytes of the four-byte value field, so the padding
            // follows it.
            Le16(t, static_cast<quint16>(e.value));
            Le16(t, 0);
        } else {
            Le32(t, e.value);
        }
    }
    Le32(t, 0);
    return t + QByteArray(16, '\x40');
}

// Little-endian, from its directory entries (values that do not fit in an
// entry go after the directory) and the picture data, which comes first,
// at offset 8.
struct TiffEntry {
    quint16 tag, type; // 3 SHORT, 4 LONG
    std::vector<quint32> values;
};
QByteArray Tiff(std::vector<TiffEntry> entries, const QByteArray& data)
{
    QByteArray t("II*\0", 4);
    const quint32 ifd = 8 + static_cast<quint32>(data.size());
    Le32(t, ifd);
    t += data;
    std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    QByteArray after;
    // Offset of the first byte past the directory. With 256 data bytes and 9 entries the directory
    // starts at 264 and the overflow area at 264 + 2 + 108 + 4 = 378.
    const quint32 afterAt = ifd + 2 + 12 * static_cast<quint32>(entries.size()) + 4;
    Le16(t, static_cast<quint16>(entries.size()));
    for (const TiffEntry& e : entries) {
        QByteArray v;
        for (quint32 x : e.values) e.type == 3 ? Le16(v, static_cast<quint16>(x)) : Le32(v, x);
        Le16(t, e.tag);
        Le16(t, e.type);
        Le32(t, static_cast<quint32>(e.values.size()));
        // The field holds the values themselves up to four bytes, otherwise their offset: 16 LONGs
        // make 64 bytes and move behind the directory.
        if (v.size() <= 4) {
            t += v + QByteArray(4 - v.size(), '\0');
        } else {
            Le32(t, afterAt + static_cast<quint32>(after.size()));
            after += v;
        }
    }
    Le32(t, 0);
    return t + after;
}

} // namespace

QByteArray PngOfSize(quint32 w, quint32 h, const QByteArray& rows)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    Be32(ihdr, w);
    Be32(ihdr, h);
    ihdr += QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    PngChunk(png, "IHDR", ihdr);
    // The default is a filter byte and one grey pixel, a full row only at width 1.
    PngChunk(png, "IDAT", Zlib(rows.isEmpty() ? QByteArray(1 + 1, '\0') : rows));
    PngChunk(png, "IEND", {});
    return png;
}

std::vector<HostileFile> HostileFiles()
{
    std::vector<HostileFile> f;
    // Beyond the limits, declared by a header of a few bytes.
    f.push_back({"absurd-100000x100000.png", PngOfSize(100000, 100000), TooLargeText});
    f.push_back({"side-65536x1.png", PngOfSize(65536, 1), TooLargeText});
    // 200,010,000 pixels with both sides far below the 65536 above, so the pixel count has to
    // cause the refusal.
    f.push_back({"pixels-20000x10001.png", PngOfSize(20000, 10001), TooLargeText});
    f.push_back({"absurd-100000x100000.bmp", Bmp(100000, 100000), nullptr});
    f.push_back({"absurd-top-down.bmp", Bmp(100000, -100000), nullptr});
    f.push_back({"absurd-65535x65535.gif", Gif(65535, 65535), TooLargeText});
    f.push_back({"screen-65535x65535-frame-1x1.gif", Gif(65535, 65535, 1, 1), TooLargeText});
    f.push_back({"absurd-65500x65500.jpg", Jpeg(65500, 65500), nullptr});
    f.push_back({"absurd-100000x100000.tif", Tiff(100000, 100000), nullptr});
    f.push_back({"absurd-4294967295.tif", Tiff(0xffffffffu, 0xffffffffu), nullptr});
    // A few dozen bytes whose declarations once cost gigabytes or seconds
    // before the refusal, or were shown as a picture: a chunk of 1.6 GB
    // (read into memory before its end was looked for), a screen of zero
    // height with a frame that gives it one, a tile of 2^25 rows for 16, and
    // strips whose offsets are missing.
    QByteArray text("\x89PNG\r\n\x1a\n", 8);
    PngChunk(text, "IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    // Declares 1,610,612,736 bytes of chunk data, and the file ends right after the type.
    Be32(text, 0x60000000);
    text += "tEXt";
    f.push_back({"chunk-1.6GB.png", text, "途中で切れています"});
    // Taking the height from the frame gives 20000 x 12000, or 240 million pixels.
    f.push_back({"screen-20000x0-frame-1x12000.gif", Gif(20000, 0, 1, 12000), TooLargeText});
    const QByteArray tile = Zlib(QByteArray(64, '\x40'));
    // The picture is only 16 x 16, but its tile declares 16 x 2^25 samples of 4 bytes, 2 GiB
    // unpacked; the compressed data holds 64 bytes, one row.
    f.push_back({"tile-16x33554432.tif",
                 Tiff({{256, 3, {16}}, {257, 3, {16}}, {258, 3, {32}}, {259, 3, {8}}, {262, 3, {1}}, {277, 3, {1}},
                       {322, 4, {16}}, {323, 4, {1u << 25}}, {324, 4, {8}},
                       {325, 4, {static_cast<quint32>(tile.size())}}, {339, 3, {3}}},
                      tile),
                 "タイル"});
    // One row per strip makes 16 strips, and there are 16 byte counts but a single offset.
    f.push_back({"strip-offsets-missing.tif",
                 Tiff({{256, 3, {16}}, {257, 3, {16}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}, {273, 4, {8}},
                       {277, 3, {1}}, {278, 3, {1}}, {279, 4, std::vector<quint32>(16, 16)}},
                      QByteArray(256, '\x40')),
                 "位置が欠けています"});
    // Zero sizes.
    f.push_back({"zero-width.png", PngOfSize(0, 10), nullptr});
    f.push_back({"zero.bmp", Bmp(0, 0), nullptr});
    f.push_back({"zero-height.bmp", Bmp(10, 0), nullptr});
    f.push_back({"zero.gif", Gif(0, 0), nullptr});
    f.push_back({"zero-height.jpg", Jpeg(16, 0), nullptr});
    f.push_back({"zero.tif", Tiff(0, 0), nullptr});

    // Real pictures of each type, then spoiled.
    const Bitmap24 pattern = Pattern(64, 48);
    const struct {
        const char* ext;
        int type;
    } types[] = {{"bmp", PicBmp}, {"jpg", PicJpg}, {"tif", PicTif}, {"gif", PicGif}, {"png", PicPng}};
    for (const auto& t : types) {
        const QString ext = QString::fromLatin1(t.ext);
        const QByteArray good = EncodePicture(pattern, t.type);
        f.push_back({"empty." + ext, QByteArray(), nullptr});
        f.push_back({"text." + ext, QByteArray("This is not a picture.\n"), nullptr});
        f.push_back({"header-only." + ext, good.left(12), nullptr});
        for (int percent : {10, 50, 90})
            f.push_back({QStringLiteral("cut-%1.%2").arg(percent).arg(ext), good.left(good.size() * percent / 100), nullptr});
        // Intact data of the four other formats under this extension, so only the mismatch is
        // wrong.
        for (const auto& other : types)
            if (other.type != t.type)
                f.push_back({QStringLiteral("%1-data.%2").arg(QLatin1StringView(other.ext), ext),
                             EncodePicture(pattern, other.type), nullptr});
    }

    // Damage that the formats can tell: a checksum, a pointer, a field.
    auto damaged = [&](const char* name, int type, auto change) {
        // Encodes afresh for each call, so an edit never carries over into another case.
        QByteArray b = EncodePicture(pattern, type);
        change(b);
        f.push_back({QString::fromLatin1(name), b, nullptr});
    };
    // Flips one bit of the compressed data, the seventh byte after the type, and leaves the stored
    // CRC as it was.
    damaged("damaged-crc.png", PicPng, [](QByteArray& b) { b[b.indexOf("IDAT") + 10] ^= 0x20; });
    // In a little-endian TIFF this is the top byte of the first directory's offset, which becomes
    // at least 0x7F000000, far past the end.
    damaged("damaged-ifd.tif", PicTif, [](QByteArray& b) { b[7] = '\x7f'; });
    // Offset 28 is the low byte of the bits per pixel: 14 bytes of file header plus 14 into the
    // info header.
    damaged("damaged-bits.bmp", PicBmp, [](QByteArray& b) { b[28] = 7; });
    // Turns the baseline frame marker FF C0 into FF CF, a coding process that common decoders do
    // not support.
    damaged("damaged-frame.jpg", PicJpg, [](QByteArray& b) { b[b.indexOf("\xff\xc0") + 1] = '\xcf'; });
    damaged("damaged-code.gif", PicGif, [](QByteArray& b) { // LZW code size 15 (at most 11 is valid)
        // Skips 13 bytes of header and screen descriptor, the global colour table and the 10-byte
        // image descriptor. With 256 colours that is 13 + 768 + 10 = 791. It relies on the encoder
        // writing no extension block and no local table before the code size.
        b[13 + (3 << ((b[10] & 7) + 1)) + 10] = 15;
    });
    return f;
}
