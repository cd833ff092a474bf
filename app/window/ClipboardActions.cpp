// Clipin and Clipout: pictures from and to the clipboard.
#include "SDIAppForm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <memory>
#include <mutex>
#include <utility>

#include "FolderWalk.h"
#include "Formats.h"
#include "LongWork.h"
#include "PictureIO.h"

namespace {

// The clipboard's data for a decode on a worker: each read happens on the GUI
// thread (the clipboard is not thread-safe), which serves it from its event
// loop while the work runs. Only what the decode asks for is fetched.
class ClipboardOnGuiThread : public QMimeData {
public:
    explicit ClipboardOnGuiThread(QStringList formats) : formats_(std::move(formats)) {}
    QStringList formats() const override { return formats_; }
    bool hasFormat(const QString& mime) const override { return formats_.contains(mime); }

protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override
    {
        if (QThread::currentThread() == qApp->thread()) return Read(mime);
        // The hand-over through the lock, rather than through Qt's blocking
        // call alone, is one a thread checker can follow.
        QMetaObject::invokeMethod(
            qApp,
            [this, mime] {
                QVariant v = Read(mime);
                const std::lock_guard<std::mutex> lock(m_);
                result_ = std::move(v);
            },
            Qt::BlockingQueuedConnection);
        const std::lock_guard<std::mutex> lock(m_);
        return std::exchange(result_, QVariant());
    }

private:
    static QVariant Read(const QString& mime)
    {
        const QMimeData* d = QGuiApplication::clipboard()->mimeData();
        if (!d || !d->hasFormat(mime)) return {};
        if (mime == QLatin1String("application/x-qt-image")) return d->imageData();
        return d->data(mime);
    }

    QStringList formats_;
    mutable std::mutex m_;
    mutable QVariant result_; // read on the GUI thread, taken by the worker
};

} // namespace

void TSDIAppForm::ClipinExecute(QObject*)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data) throw PictureError(NoClipboardPictureMessage);
    const ClipboardOrigin origin = clipboard->ownsClipboard() ? ClipboardOrigin::ThisProcess : OriginOf(*data);
    const auto clip = std::make_shared<const ClipboardOnGuiThread>(data->formats());
    const auto picture = std::make_shared<Bitmap24>();
    LongWork::Start(
        this, QStringLiteral("クリップボードから取得しています…"), LongWork::OnCancel::Discard,
        [clip, picture, origin](Progress& p) {
            if (!p.Step(0, 0)) throw PictureCancelled();
            *picture = BitmapFromMimeData(*clip, &p, origin);
        },
        [this, picture](const LongWork::Ended& ended) {
            ended.Rethrow();
            if (!ended.completed) return;
            const QString caption = ClipboardCaption(picture->Width(), picture->Height());
            walk_->Leave();
            NewPicture(std::make_shared<const Bitmap24>(std::move(*picture)), caption, false, nullptr);
        });
}

void TSDIAppForm::ClipoutExecute(QObject*)
{
    const auto view = std::make_shared<const Bitmap24>(ShownPicture());
    struct Out {
        QImage image;
        QByteArray png;
    };
    const auto out = std::make_shared<Out>();
    // Qt's own image for Qt programs (the platform offers it as PNG, BMP and
    // more on request), and PNG bytes for everyone else: made on the worker,
    // handed to the clipboard (not thread-safe) on the GUI thread.
    LongWork::Start(
        this, QStringLiteral("クリップボードに送っています…"), LongWork::OnCancel::Discard,
        [view, out](Progress&) {
            out->image = ImageFromBitmap(*view);
            out->png = EncodePicture(*view, PicPng);
        },
        [out](const LongWork::Ended& ended) {
            ended.Rethrow();
            if (!ended.completed) return;
            auto* data = new QMimeData;
            data->setImageData(out->image);
            data->setData(QStringLiteral("image/png"), out->png);
            QGuiApplication::clipboard()->setMimeData(data);
        },
        false);
}
