#include "Startup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>

#include "AboutBox.h"
#include "FormDisplay.h"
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
    ConnectDisplay(form);
    new TAboutBox;
    form->show();
}

void ShutDown()
{
    ConnectDisplay(nullptr);
    delete AboutBox;
    delete SDIAppForm;
    bmp0->Clear();
}
