// The peer of bench_start: a bare Qt window with one label, started and
// probed the way the application is.
#include "app/StartProbe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installStartProbe(app);
    QLabel window(QStringLiteral("Hello"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
