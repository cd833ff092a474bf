// Helpers shared by the codec tests.
#pragma once
#include <QImage>
#include <QString>
#include <string>
#include <vector>

#include "Bitmap24.h"

// Largest difference of any channel; -1 when the sizes differ.
int MaxDiff(const Bitmap24& a, const Bitmap24& b);

// What a picture must become: each channel composited over white with the
// ideal arithmetic (from 16-bit values), rounded. Independent of the code under test.
Bitmap24 ExpectedOverWhite(const QImage& image);

// Decodes a reference rendering with whatever Qt reader fits its content.
QImage ReadReference(const QString& path);

// A test picture with many colours (smooth gradients and a few sharp edges).
Bitmap24 Gradient(int w, int h);

// Outcome of one decode: the bitmap, or the message of the refusal.
struct LoadResult {
    bool ok = false;
    Bitmap24 bmp;
    std::string error;
};
LoadResult Load(const QString& path, int type);

// Rows of a CSV file with a header line; quoted fields may hold commas.
using CsvRow = std::vector<std::pair<std::string, std::string>>;
std::vector<CsvRow> ReadCsv(const QString& path);
std::string Field(const CsvRow& row, const std::string& name);
