// PelmoraAmber: a small, fast picture viewer.
#include <QApplication>

#include "CommandLine.h"
#include "OpenTiming.h"
#include "Startup.h"

int main(int argc, char* argv[])
{
    // Help, version and wrong usage answer before any window system is needed.
    const CommandLine cl = ParseCommandLine({argv + 1, argv + argc});
    OpenTiming::Start(cl.timing && !cl.file.empty());
    if (const int rc = AnswerCommandLine(cl); rc >= 0) return rc;

    // The picture decodes while the window system is reached.
    BeginStartDecode(cl.file);
    // The arguments are the program's own: Qt reads none of them.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    PrepareApplication(app);
    // With a file, the window appears once it has the picture's size.
    CreateForms(cl.file.empty());
    OpenAtStart(cl.file);
    const int rc = app.exec();
    ShutDown();
    return rc;
}
