#include "Startup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QSessionManager>
#include <QThread>
#include <QTranslator>
#include <clocale>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "AboutBox.h"
#include "AppHooks.h"
#include "DisplaySink.h"
#include "FirstViewAhead.h"
#include "Formats.h"
#include "PictureMemory.h"
#include "RegularFile.h"
#include "SDIAppForm.h"
#include "StartDecode.h"
#include "State.h"
#include "UserCoefFile.h"

namespace {

// The file named at start, decoded while the window is made.
std::unique_ptr<StartDecode> startDecode;

// Absolute, so that the next open dialog starts in its folder. Bytes
// throughout: the name need not be UTF-8.
QByteArray StartPath(const std::string& file)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(file), ec);
    const std::string& bytes = ec ? file : p.native();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

void PrepareApplication(QApplication& app)
{
    // Qt switched the C library to the system locale; label formatting and
    // the coefficient file's numbers need the C one.
    std::setlocale(LC_NUMERIC, "C");
    // A FIFO or a directory as the coefficient file is "missing", not a frozen window.
    OpenUserCoefFile = OpenRegularFile;
    PrepareProcess();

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

void CreateForms(bool show)
{
    // The picture named at start gets its first view while the window is made.
    ViewSettings first;
    std::optional<Layout> sized;
    if (startDecode && FirstViewSettings(first)) {
        startDecode->DrawFirstView(NewWindowSizing(), first);
        sized = startDecode->FirstLayout();
    }
    auto* form = new TSDIAppForm(nullptr, sized ? &*sized : nullptr);
    form->ConnectDisplay();
    new TAboutBox;
    if (show) form->show();
}


void PrepareProcess()
{
    // Once, before any thread decodes: both are process-wide settings that
    // the decoders read.
    static std::once_flag once;
    std::call_once(once, [] {
        InstallPictureMemory();
        PrepareImageReaders();
    });
}

void BeginStartDecode(const std::string& file)
{
    if (file.empty()) return;
    // Qt takes the first thread that asks for its thread data as the main
    // thread, where QApplication must be made: this one, before the
    // decoder's thread reads the file through Qt.
    (void)QThread::currentThread();
    PrepareProcess();
    // The decode must not hold up the window system's start-up beside it.
    PrefaultPictures(false);
    const QByteArray path = StartPath(file);
    startDecode = StartDecode::Begin(path, OpenPictureType(QFile::decodeName(path)));
}

void OpenAtStart(const std::string& file)
{
    PrefaultPictures(true); // the start-up is over
    if (file.empty() || !SDIAppForm) return;
    TSDIAppForm* form = SDIAppForm;
    // A window not shown yet appears with the picture's size; when its first
    // view is known already, the window takes its size now.
    form->ShowWhenSized();
    if (startDecode) {
        if (const std::optional<Layout> l = startDecode->FirstLayout()) form->SizeBeforeShown(*l);
        form->AdoptStartDecode(std::move(startDecode));
    }
    // Queued: from the event loop, as any request.
    QMetaObject::invokeMethod(
        form,
        [form, path = StartPath(file)] {
            form->Gate().Enter(EventGate::Kind::Request, [form, path] { form->OpenPictureFile(path); });
        },
        Qt::QueuedConnection);
}

void ShutDown()
{
    startDecode.reset();
    DisplayTarget = nullptr;
    delete AboutBox;
    delete SDIAppForm;
    SetPicture(Bitmap24()); // its pixels go back before the allocator does
}
