#include "Startup.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QSessionManager>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <clocale>
#include <filesystem>

#include "AboutBox.h"
#include "AppHooks.h"
#include "DisplaySink.h"
#include "PictureMemory.h"
#include "RegularFile.h"
#include "SDIAppForm.h"
#include "State.h"
#include "UserCoefFile.h"

void PrepareApplication(QApplication& app)
{
    // Qt switched the C library to the system locale; label formatting and
    // the coefficient file's numbers need the C one.
    std::setlocale(LC_NUMERIC, "C");
    // A FIFO or a directory as the coefficient file is "missing", not a frozen window.
    OpenUserCoefFile = OpenRegularFile;
    InstallPictureMemory();
    PrepareImageReaders();

    // Every start stands alone and keeps nothing, so a desktop session has
    // nothing to restore (and the restart's own arguments are not ours).
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app,
                     [](QSessionManager& m) { m.setRestartHint(QSessionManager::RestartNever); });

    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pelmora.PelmoraAmber"));

    QFont font(QStringLiteral("VL Gothic"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    app.setFont(font);

    // The standard dialogs in Japanese, where the translations are installed.
    auto* qtbase = new QTranslator(&app);
    if (qtbase->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtbase);
}

void CreateForms()
{
    auto* form = new TSDIAppForm;
    form->ConnectDisplay();
    new TAboutBox;
    form->show();
}

namespace {

// Waits for the first exposure of the main window, then opens the file.
class OpenWhenShown : public QObject {
public:
    OpenWhenShown(TSDIAppForm* form, QByteArray path) : QObject(form), form_(form), path_(std::move(path)) {}

    void Arm()
    {
        QWindow* w = form_->windowHandle();
        if (!w || w->isExposed()) {
            Open();
            return;
        }
        w->installEventFilter(this);
        // A window that is never shown (minimised, another workspace) still
        // opens its file, a little later.
        QTimer::singleShot(3000, this, [this] { Open(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) Open();
        return false;
    }

private:
    // Queued: not inside the window system's event, and after what the
    // window still has to do to appear.
    void Open()
    {
        if (done_) return;
        done_ = true;
        if (QWindow* w = form_->windowHandle()) w->removeEventFilter(this);
        QMetaObject::invokeMethod(
            form_,
            [form = form_, path = path_] {
                form->Gate().Enter(EventGate::Kind::Request, [form, path] { form->OpenPictureFile(path); });
            },
            Qt::QueuedConnection);
        deleteLater();
    }

    TSDIAppForm* form_;
    QByteArray path_;
    bool done_ = false;
};

} // namespace

void OpenAtStart(const std::string& file)
{
    if (file.empty() || !SDIAppForm) return;
    // Absolute, so that the next open dialog starts in its folder. Bytes
    // throughout: the name need not be UTF-8.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(file), ec);
    const std::string& bytes = ec ? file : p.native();
    auto* opener = new OpenWhenShown(SDIAppForm, QByteArray(bytes.data(), qsizetype(bytes.size())));
    opener->Arm();
}

void ShutDown()
{
    DisplayTarget = nullptr;
    delete AboutBox;
    delete SDIAppForm;
    SetPicture(Bitmap24()); // its pixels go back before the allocator does
}
