// Velkor20u: the catalogue browser's main program.
#include "CatalogApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor 2.0"));
    QApplication::setOrganizationName(QStringLiteral("Harrowen"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velkor"));  // the installed desktop entry
    int result = 0;
    {
        // The app lives in its own block, so it is destroyed before the QApplication it runs
        // under.
        CCatalogApp app;
        if (app.InitInstance())
            result = QApplication::exec();
        // Runs even when InitInstance fails; the result then stays 0.
        app.ExitInstance();
    }
    return result;
}
