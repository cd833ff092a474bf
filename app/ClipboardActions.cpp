// Clipin and Clipout: pictures from and to the clipboard.
#include "SDIAppForm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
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
        QVariant v;
        const auto read = [&] {
            const QMimeData* d = QGuiApplication::clipboard()->mimeData();
            if (!d || !d->hasFormat(mime)) return;
            if (mime == QLatin1String("application/x-qt-image")) v = d->imageData();
            else v = d->data(mime);
        };
        if (QThread::currentThread() == qApp->thread()) read();
        else QMetaObject::invokeMethod(qApp, read, Qt::BlockingQueuedConnection);
        return v;
    }

private:
    QStringList formats_;
};

} // namespace

void TSDIAppForm::ClipinExecute(QObject*)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data) throw PictureError(NoClipboardPictureMessage);
    const ClipboardOrigin origin = clipboard->ownsClipboard() ? ClipboardOrigin::ThisProcess : OriginOf(*data);
    const ClipboardOnGuiThread clip(data->formats());
    Bitmap24 picture;
    if (!LongWork::Run(this, QStringLiteral("クリップボードから取得しています…"), LongWork::OnCancel::Discard,
                       [&](Progress& p) {
                           if (!p.Step(0, 0)) throw PictureCancelled();
                           picture = BitmapFromMimeData(clip, &p, origin);
                       }))
        return;
    const QString caption = ClipboardCaption(picture.Width(), picture.Height());
    walk_->Leave();
    NewPicture(std::move(picture), caption);
}

void TSDIAppForm::ClipoutExecute(QObject*)
{
    const Bitmap24 view = ShownPicture();
    auto* data = new QMimeData;
    // Qt's own image for Qt programs (the platform offers it as PNG, BMP and
    // more on request), and PNG bytes for everyone else.
    data->setImageData(ImageFromBitmap(view));
    data->setData(QStringLiteral("image/png"), EncodePicture(view, PicPng));
    QGuiApplication::clipboard()->setMimeData(data);
}
