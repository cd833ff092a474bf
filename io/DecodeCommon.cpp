/*
 * Gives the decoders common ways to fail, to check sizes, to report progress and to place rows
 * upright. The Fail functions end in a thrown PictureError, so nothing after them runs. CheckSize
 * also holds a picture to the byte budget of the calling thread. A Placer sizes the output bitmap,
 * takes stored rows through Direct or Put, and passes finished rows to Progress through its
 * RowReporter.
 */
#include <libexif/exif-data.h>

#include <cstring>
#include <new>

#include "DecodeInternal.h"
#include "Reason.h"

namespace {
thread_local std::int64_t budgetBytes = -1; // -1: none
} // namespace

// Budgets nest: each keeps the one before it and its destructor puts that back, so they must end
// in reverse order on the same thread. A negative limit becomes 0, which refuses every picture,
// since -1 would mean no budget.
DecodeBudget::DecodeBudget(std::int64_t maxBytes) : previous_(budgetBytes) { budgetBytes = maxBytes < 0 ? 0 : maxBytes; }
DecodeBudget::~DecodeBudget() { budgetBytes = previous_; }

namespace decode {

void Fail(const QString& text) { throw PictureError(text.toStdString()); }

QString Where(const QString& source) { return source.isEmpty() ? QString() : QStringLiteral("\n") + source; }

void FailUnreadable(const Input& in, const std::string& detail)
{
    Fail(WithReason(QStringLiteral("画像を読み込めません。") + Where(in.source), QString::fromUtf8(detail)));
}

void FailCutShort(const Input& in) { Fail(QStringLiteral("画像のデータが途中で切れています。") + Where(in.source)); }

void FailTooMuchJunk(const Input& in)
{
    Fail(QStringLiteral("画像のデータの間に読み飛ばせないほど多くの余分なデータがあります。") + Where(in.source));
}

void FailOutOfMemory(std::int64_t w, std::int64_t h)
{
    Fail(QStringLiteral("画像 (%1x%2) のためのメモリが足りません。").arg(w).arg(h));
}

void CheckSize(std::int64_t w, std::int64_t h, const QString& source)
{
    if (w <= 0 || h <= 0) Fail(QStringLiteral("画像の幅または高さが0です。%1").arg(Where(source)));
    // The sides are tested first, so the product is only formed from sides within the limit.
    if (w > MaxPictureSide || h > MaxPictureSide || w * h > MaxPicturePixels)
        Fail(QStringLiteral("画像が大きすぎます (%1x%2)。読み込めるのは一辺%3画素、合計%4画素までです。%5")
                 .arg(w)
                 .arg(h)
                 .arg(MaxPictureSide)
                 .arg(MaxPicturePixels)
                 .arg(Where(source)));
    if (budgetBytes >= 0 && w * h * 3 > budgetBytes) throw PictureOverBudget();
}

// An exception from Step counts as a request to stop; callers get false and raise the cancellation
// themselves.
bool StepOk(Progress* progress, std::int64_t done, std::int64_t total)
{
    if (!progress) return true;
    try {
        return progress->Step(done, total);
    } catch (...) {
        return false;
    }
}

// Rows are reported only for orientation 1, where stored order is also the order from the top
// down. An orientation outside 1 to 8 is taken as 1.
Placer::Placer(Bitmap24& out, int w, int h, int orientation, Progress* progress)
    : out_(out), w_(w), h_(h), orientation_(orientation >= 1 && orientation <= 8 ? orientation : 1),
      report_(orientation_ == 1 ? progress : nullptr, out)
{
    const bool turned = orientation_ >= 5;
    try {
        out_.SetSizeForOverwrite(turned ? h : w, turned ? w : h);
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(w, h);
    }
}

void RowReporter::Done(int rows)
{
    if (!progress_) return;
    reported_ = true;
    try {
        progress_->RowsDone(picture_, rows);
    } catch (...) {
    }
}

void RowReporter::End()
{
    // Cleared before the call, so the destructor's End does not send RowsEnd a second time.
    if (!reported_) return;
    reported_ = false;
    try {
        progress_->RowsEnd();
    } catch (...) {
    }
}

RowReporter::~RowReporter() { End(); }

void Placer::RowsDone(int rows) { report_.Done(rows); }

unsigned char* Placer::Direct(int y)
{
    if (orientation_ == 1) return out_.ScanLine(y);
    if (orientation_ == 4) return out_.ScanLine(h_ - 1 - y);
    return nullptr;
}

void Placer::Put(int y, const unsigned char* bgr)
{
    if (unsigned char* d = Direct(y)) {
        std::memcpy(d, bgr, static_cast<std::size_t>(w_) * 3);
        return;
    }
    // Stored pixel (x, y) goes to upright (X, Y).
    for (int x = 0; x < w_; ++x, bgr += 3) {
        // For 5 to 8 the output is h_ wide and w_ high. With orientation 6 and a stored 4x3
        // picture, pixel (3, 0) lands at (2, 3) of the 3x4 output.
        int X = x, Y = y;
        switch (orientation_) {
        case 2: X = w_ - 1 - x; break;
        case 3: X = w_ - 1 - x; Y = h_ - 1 - y; break;
        case 5: X = y; Y = x; break;
        case 6: X = h_ - 1 - y; Y = x; break;
        case 7: X = h_ - 1 - y; Y = w_ - 1 - x; break;
        case 8: X = y; Y = w_ - 1 - x; break;
        default: break;
        }
        unsigned char* d = out_.ScanLine(Y) + 3 * static_cast<std::size_t>(X);
        d[0] = bgr[0];
        d[1] = bgr[1];
        d[2] = bgr[2];
    }
}

int ExifOrientation(const unsigned char* data, std::size_t size)
{
    if (!data || size < 8 || size > 0xFFFFFFFFu) return 1;
    // libexif reads EXIF data only behind the JPEG segment's own header.
    std::vector<unsigned char> withHeader;
    if (std::memcmp(data, "Exif\0\0", 6) != 0) {
        withHeader.reserve(size + 6);
        withHeader.insert(withHeader.end(), {'E', 'x', 'i', 'f', 0, 0});
        withHeader.insert(withHeader.end(), data, data + size);
        data = withHeader.data();
        size = withHeader.size();
    }
    ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned>(size));
    if (!exif) return 1;
    int orientation = 1;
    if (ExifEntry* e = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
        e && RawValue(e->format) == EXIF_FORMAT_SHORT && e->components >= 1 && e->data)
        orientation = exif_get_short(e->data, exif_data_get_byte_order(exif));
    // The entry belongs to exif, so its value must be read before this.
    exif_data_unref(exif);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

} // namespace decode
