#pragma once

// What a user sees of a view, saved as <build folder>/screenshots/<name>.png so
// anyone can look at it after a test run. For widget tests only.

#include <QDir>
#include <QString>
#include <QWidget>

namespace TestSupport {

inline QString screenshotPath(const QString &name)
{
    const QString folder = qEnvironmentVariable("QUILLMOOR_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Grabs `widget` (laid out at its current size) and returns the file written.
inline QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString path = screenshotPath(name);
    widget->grab().save(path);
    return path;
}

} // namespace TestSupport
