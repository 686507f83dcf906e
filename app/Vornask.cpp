/*
 * Starts the application, shows the main window and runs the event loop.
 */
#include "app/Main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vornask"));
    vornask::TFMain FMain;
    FMain.show();
    return app.exec();
}
