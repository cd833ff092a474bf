// PelmoraAmber: a small, fast picture viewer.
#include <QApplication>

#include "Startup.h"

int main(int argc, char* argv[])
{
    // Sizes are screen pixels and the view is shown one pixel per pixel.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    PrepareApplication(app);
    CreateForms();
    const int rc = app.exec();
    ShutDown();
    return rc;
}
