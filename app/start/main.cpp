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

    // The arguments are the program's own: Qt reads none of them.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    PrepareApplication(app);
    CreateForms();
    OpenAtStart(cl.file);
    const int rc = app.exec();
    ShutDown();
    return rc;
}
