/*
 * Gives the tests their pixel comparison, reference pictures, a decode that reports refusals as
 * data, and a small CSV reader. Expected pixels are computed here in floating point from what Qt
 * reads. ReadCsv pairs the header's names with each line's fields, and Field looks a value up by
 * name.
 */
#include "TestSupport.h"

#include <QFile>
#include <QImageReader>
#include <cmath>
#include <cstdlib>

#include "PictureIO.h"

// Sizes that differ give -1, which passes an "at most" check, so callers testing against a
// tolerance must compare the sizes as well.
int MaxDiff(const Bitmap24& a, const Bitmap24& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    int worst = 0;
    for (std::size_t i = 0; i < a.ByteSize(); ++i)
        worst = std::max(worst, std::abs(int(a.Bits()[i]) - int(b.Bits()[i])));
    return worst;
}

Bitmap24 ExpectedOverWhite(const QImage& image)
{
    Bitmap24 out(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        unsigned char* p = out.ScanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 3) {
            const QRgba64 c = image.pixelColor(x, y).rgba64();
            const double a = c.alpha() / 65535.0;
            // White contributes 1 - a. A black channel at alpha 13107 (a = 0.2) becomes 0.8 * 255
            // = 204; at alpha 0 the result is 255 whatever v holds.
            auto over = [a](unsigned v) {
                return static_cast<unsigned char>(std::lround((v / 65535.0 * a + (1.0 - a)) * 255.0));
            };
            p[0] = over(c.blue());
            p[1] = over(c.green());
            p[2] = over(c.red());
        }
    }
    return out;
}

QImage ReadReference(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

Bitmap24 Gradient(int w, int h)
{
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y) {
        unsigned char* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // The max keeps a picture one pixel wide or high from dividing by zero.
            p[0] = static_cast<unsigned char>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<unsigned char>(y * 255 / std::max(1, h - 1));
            p[2] = static_cast<unsigned char>((x * 7 + y * 13) % 256);
            if ((x / 5 + y / 3) % 7 == 0) p[2] = 255 - p[2];
        }
    }
    return b;
}

// PictureError becomes data; another exception passes through to the test.
LoadResult Load(const QString& path, int type)
{
    LoadResult r;
    try {
        r.bmp = CnvToBmp(path, type);
        r.ok = true;
    } catch (const PictureError& e) {
        r.error = e.what();
    }
    return r;
}

namespace {
std::vector<std::string> SplitCsvLine(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one: "a""b" gives a"b.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}
} // namespace

std::vector<CsvRow> ReadCsv(const QString& path)
{
    std::vector<CsvRow> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return rows;
    std::vector<std::string> header;
    while (!f.atEnd()) {
        const std::string line = f.readLine().trimmed().toStdString();
        if (line.empty()) continue;
        std::vector<std::string> fields = SplitCsvLine(line);
        if (header.empty()) {
            header = fields;
            continue;
        }
        CsvRow row;
        // Fields missing at the end of a line become empty, and fields beyond the header are
        // dropped.
        for (std::size_t i = 0; i < header.size(); ++i) row.emplace_back(header[i], i < fields.size() ? fields[i] : "");
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string Field(const CsvRow& row, const std::string& name)
{
    for (const auto& [k, v] : row)
        if (k == name) return v;
    // An unknown column looks the same as an empty field.
    return {};
}
