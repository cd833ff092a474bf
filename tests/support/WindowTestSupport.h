// What every window test needs: a fresh window for each test function, and a
// main that sets the application up as the program does, runs one test
// object with Qt Test and leaves the offscreen platform's noise out of the log.
#pragma once
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <clocale>
#include <string>

#include "AboutBox.h"
#include "LongWork.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "State.h"

// Waits for a condition get room for the emulated 32-bit build on a busy
// machine: a wait that is met returns at once, so only a failure takes this
// long. Qt's QTRY_ macros wait 5 s; here they wait this.
constexpr int kWaitMs = 60000;
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kWaitMs)
#define QTRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, kWaitMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kWaitMs)

// What the window's handlers started has ended and shows: no long work
// runs, nothing is kept for after it, nothing waits for a free window.
inline bool WindowSettled()
{
    return SDIAppForm && LongWork::Idle() && SDIAppForm->Gate().Waiting() == 0 && !SDIAppForm->StepsWaitForStatistics();
}
#define SETTLE() QTRY_VERIFY(WindowSettled())
// The same where a value is returned: false when it never settled.
inline bool WaitSettled() { return QTest::qWaitFor([] { return WindowSettled(); }, kWaitMs); }

// The main window made and shown on a fresh view (ratio 100, no offsets, no
// drag pending) and an empty clipboard; false if it never got on screen, or
// if the last one was not shut down (it would outlive the test, About box and all).
inline bool StartWindow()
{
    if (SDIAppForm || AboutBox) return false;
    ratio = 100;
    dX = dY = sX = sY = 0;
    mouse_down = false;
    QGuiApplication::clipboard()->clear();
    CreateForms();
    return QTest::qWaitForWindowExposed(SDIAppForm, kWaitMs);
}

#if defined(__SANITIZE_THREAD__)
// A longer memory of each thread's accesses: a worker that goes on decoding
// after it queued a call to the GUI thread would otherwise lose the stack of
// that call, and the suppression of Qt's hand-over (tests/tsan.supp) needs it.
// Defined here, once per window test program (each is one file).
extern "C" __attribute__((used)) const char* __tsan_default_options() { return "history_size=7"; }
#endif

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
