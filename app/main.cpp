// PelmoraAmber: a small, fast picture viewer.
#include <QApplication>

#include "Startup.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    PrepareApplication(app);
    CreateForms();
    const int rc = app.exec();
    ShutDown();
    return rc;
}
