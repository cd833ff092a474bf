// The main of the window tests: the application set up as the program sets
// it up, one test object run by Qt Test, and the offscreen platform's noise
// left out of the log.
#pragma once
#include <QApplication>
#include <QTest>
#include <clocale>
#include <string>

#include "Startup.h"

template <typename Test>
int RunWindowTests(int argc, char** argv)
{
    // The offscreen platform says this for every window it shows.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType t, const QMessageLogContext& c, const QString& m) {
        if (!m.contains(QLatin1String("propagateSizeHints"))) previous(t, c, m);
    });
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PrepareApplication(app);
    if (std::setlocale(LC_NUMERIC, nullptr) != std::string("C")) return 3;
    Test test;
    return QTest::qExec(&test, argc, argv);
}
