/*
 * Turns a request for frame k into steps forward through a format reader, and picks the reader
 * when a picture is opened. Frame keeps next_ in step with the reader's position and asks for a
 * picture of the last step alone. Opening tries the reader for the type first; when it gives
 * nullptr, the picture becomes a Still, which leaves decoding to the still path. The readers hand
 * over raw delays, which are lengthened here.
 */
#include "Animation.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <new>

#include <unistd.h>

#include "AnimInternal.h"
#include "DecodeInternal.h"
#include "Formats.h"
#include "Reason.h"
#include "RegularFile.h"

FramePastEnd::FramePastEnd(int frame, int frames)
    : PictureError(QStringLiteral("フレーム%1はありません。この画像のフレームは%2枚 (0から%3まで) です。")
                       .arg(frame)
                       .arg(frames)
                       .arg(frames - 1)
                       .toStdString())
{
}

int Animation::DelayMs(int k)
{
    if (k < 0 || k >= FrameCount()) throw FramePastEnd(k, FrameCount());
    return PlayedDelayMs(RawDelayMs(k));
}

AnimFrame Animation::Frame(int k)
{
    if (k < 0) throw FramePastEnd(k, FrameCount());
    // After frame 3, next_ is 4: frame 6 is reached by passing 4 and 5, while frame 2, or 3 once
    // more, starts over.
    if (k < next_) {
        Rewind();
        next_ = 0;
    }
    AnimFrame out;
    while (next_ <= k) {
        const bool show = next_ == k;
        // The data may end before the count promised, so Next has the last word on whether the
        // frame exists.
        if (!Next(show, out)) throw FramePastEnd(k, FrameCount());
        ++next_;
    }
    out.delayMs = PlayedDelayMs(out.delayMs);
    return out;
}

// Has to agree with the switch in Moving: OpenAnimation does not try a reader for a type left out
// here.
bool MayMove(int type) { return type == PicGif || type == PicWebp || type == PicPng || type == PicAvif || type == PicJxl; }

namespace {

// A picture of one frame, read by the still path itself.
class Still : public Animation {
public:
    Still(QByteArray nativePath, QByteArray data, int type)
        : path_(std::move(nativePath)), data_(std::move(data)), type_(type)
    {
    }
    int FrameCount() override { return 1; }

protected:
    int RawDelayMs(int) override { return DefaultFrameDelayMs; }
    void Rewind() override { done_ = false; }
    bool Next(bool show, AnimFrame& out) override
    {
        if (done_) return false;
        // A null path means that the picture is in data_. Decoding waits until the frame is shown,
        // so the errors of the still path come from Frame and not from opening.
        if (show) out.picture = path_.isNull() ? DecodePictureData(data_, type_) : DecodePictureFile(path_, type_);
        done_ = true;
        return true;
    }

private:
    QByteArray path_, data_;
    int type_;
    bool done_ = false;
};

// Gives nullptr both for a type without a reader and for a picture that its reader leaves to the
// still path.
std::unique_ptr<Animation> Moving(const QByteArray& data, int type, const QString& source)
{
    try {
        switch (type) {
        case PicGif: return anim::OpenGif(data, source);
        case PicWebp: return anim::OpenWebp(data, source);
        case PicPng: return anim::OpenApng(data, source);
        case PicAvif: return anim::OpenAvif(data, source);
        case PicJxl: return anim::OpenJxl(data, source);
        default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        decode::Fail(QStringLiteral("画像のためのメモリが足りません。") + decode::Where(source));
    }
}

} // namespace

std::unique_ptr<Animation> OpenAnimation(const QByteArray& nativePath, int type)
{
    if (type == PicNone)
        throw PictureError(
            OpenRefusedMessage(QDir::toNativeSeparators(QFile::decodeName(nativePath))).toStdString());
    if (!MayMove(type)) return std::make_unique<Still>(nativePath, QByteArray(), type);
    QFile file;
    const QString source = decode::OpenPictureFileForReading(nativePath, file);
    // The readers need the whole file (the WebP demuxer does, and the others
    // go back to the start); encoded data is small beside the frames.
    QByteArray data;
    // Cleared before the read and saved right after it, so that the reason shown is not left from
    // an earlier call or changed by a later one.
    errno = 0;
    try {
        data = file.readAll();
    } catch (const std::bad_alloc&) {
        decode::Fail(QStringLiteral("画像のためのメモリが足りません。") + decode::Where(source));
    }
    const int readError = errno;
    if (file.error() != QFileDevice::NoError)
        decode::Fail(WithReason(QStringLiteral("ファイルを開けません。\n%1").arg(source), ReasonForFile(file, readError)));
    if (auto moving = Moving(data, type, source)) return moving;
    return std::make_unique<Still>(nativePath, QByteArray(), type);
}

std::unique_ptr<Animation> AnimationFromData(const QByteArray& data, int type)
{
    if (auto moving = Moving(data, type, QString())) return moving;
    return std::make_unique<Still>(QByteArray(), data, type);
}
