// Picture files that must be refused: sizes beyond the limits, absurd
// headers, zero sizes, empty, truncated and damaged files, and data that is
// not what the extension says. Made in memory, a few bytes each.
#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

#include "Bitmap24.h"
#include "TestPictures.h"

struct HostileFile {
    QString name;      // file name with the extension that picks the decoder
    QByteArray bytes;
    const char* says;  // a part of the message it must get, or nullptr for any message
};

// Text that the size refusal always contains.
extern const char* const TooLargeText;

std::vector<HostileFile> HostileFiles();

// A grey PNG of any declared size whose pixel data is `idat` zlib-compressed
// rows (empty: a single row of zeros, whatever the size says).
QByteArray PngOfSize(quint32 w, quint32 h, const QByteArray& rows = QByteArray());
