// The codec libraries alone, for the benchmarks that compare an open with
// them: photograph-like files written by the libraries, and their decode
// loops as their own command-line decoders run them.
#pragma once
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <vector>

#include "BenchPicture.h"
#include "Bitmap24.h"
#include "Formats.h"
#include "PictureIO.h"

namespace bench {

inline bool WriteFile(const std::string& path, const unsigned char* data, std::size_t size)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// A photograph-like JPEG, quality 90, 4:2:0, as cameras write them;
// baseline unless asked for progressive.
inline bool WriteJpeg(const std::string& path, int w, int h, bool progressive = false)
{
    const std::vector<unsigned char> px = MakePicture(w, h);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = tjCompress2(tj, px.data(), w, 0, h, TJPF_BGR, &out, &size, TJSAMP_420, 90,
                                progressive ? TJFLAG_PROGRESSIVE : 0) == 0 &&
                    WriteFile(path, out, size);
    tjFree(out);
    tjDestroy(tj);
    return ok;
}

inline bool WritePng(const std::string& path, int w, int h)
{
    const std::vector<unsigned char> px = MakePicture(w, h);
    Bitmap24 b(w, h);
    std::memcpy(b.Bits(), px.data(), px.size());
    try {
        SavePicture(b, QString::fromStdString(path), PicPng);
        return true;
    } catch (const PictureError&) {
        return false;
    }
}

// A lossy WebP at quality 90, as pictures saved from the web come.
inline bool WriteWebp(const std::string& path, int w, int h)
{
    const std::vector<unsigned char> px = MakePicture(w, h);
    uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeBGR(px.data(), w, h, w * 3, 90, &out);
    const bool ok = size > 0 && WriteFile(path, out, size);
    WebPFree(out);
    return ok;
}

// A 24-bit BMP with its rows stored top down (negative height).
inline bool WriteBmpTopDown(const std::string& path, int w, int h)
{
    const std::vector<unsigned char> px = MakePicture(w, h);
    const std::size_t row = (std::size_t(w) * 3 + 3) / 4 * 4;
    std::vector<unsigned char> file(54 + row * h);
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(-h));
    put32(26, 1 | 24u << 16);
    put32(34, static_cast<std::uint32_t>(row * h));
    for (int y = 0; y < h; ++y) std::memcpy(&file[54 + row * y], &px[std::size_t(w) * 3 * y], std::size_t(w) * 3);
    return WriteFile(path, file.data(), file.size());
}

inline void BareWebp(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray data = f.readAll();
    int w = 0, h = 0;
    WebPGetInfo(reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()), &w, &h);
    std::vector<unsigned char> px(std::size_t(w) * h * 3);
    if (!WebPDecodeBGRInto(reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()), px.data(),
                           px.size(), w * 3))
        std::abort();
}

// Qt's reader, the library the program reads BMP with.
inline void BareBmp(const std::string& path)
{
    QImageReader r(QString::fromStdString(path), "bmp");
    if (r.read().isNull()) std::abort();
}

// The library alone: every row decoded into one reused row buffer, as its
// decoder does before writing, or into the rows of a new buffer of the
// whole picture.
inline void BareJpeg(const std::string& path, bool keep)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    const std::size_t stride = std::size_t{c.output_width} * c.output_components;
    std::vector<unsigned char> rows(keep ? stride * c.output_height : stride);
    while (c.output_scanline < c.output_height) {
        JSAMPROW r = rows.data() + (keep ? stride * c.output_scanline : 0);
        jpeg_read_scanlines(&c, &r, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
}

inline void BarePng(const std::string& path, bool keep)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, f);
    png_read_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    std::vector<unsigned char> rows(keep ? stride * h : stride);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, rows.data() + (keep ? stride * y : 0), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
}

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline long StatusKiB(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long v = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0) v = std::atol(line + std::strlen(key));
    if (f) std::fclose(f);
    return v;
}

// Resets the peak resident memory (VmHWM) to the present size.
inline void ResetPeak()
{
    if (FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", c);
        std::fclose(c);
    }
}

} // namespace bench
