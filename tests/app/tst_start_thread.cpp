// The file named at start is decoded on a thread of its own before the
// application object exists. Qt must still take the program's first thread
// as its main thread: the one the application object, the windows and
// their events belong to.
#include <QApplication>
#include <QString>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Startup.h"

namespace {
int mainThreadWarnings = 0;
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.contains(QLatin1String("main() thread"))) ++mainThreadWarnings;
        std::fprintf(stderr, "%s\n", qPrintable(m));
    });
    BeginStartDecode(argv[1]);
    // Time for the decoder's thread to read the file through Qt first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    ShutDown();
    std::printf("%s\n", mainThreadWarnings == 0 ? "1 passed, 0 failed" : "0 passed, 1 failed");
    return mainThreadWarnings == 0 ? 0 : 1;
}
