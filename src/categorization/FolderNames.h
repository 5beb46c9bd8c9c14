#pragma once

#include <QStringList>

// The distinct names that occur as components of folder paths relative to
// the sorted folder ("Work/Clients"), each trimmed, empty or unusable names
// left out, in code-point order. What the recognizer is told the user may
// name, whether the paths come from a walk of the tree or from a folder list.
QStringList folderNamesOf(const QStringList &relativePaths);
