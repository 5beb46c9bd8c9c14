#pragma once

#include "TestSupport.h"
#include "foundation/URLUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

namespace CategorizationTest {

// A parent for scratch folders inside the build tree, whose file system keeps
// user extended attributes (a tmpfs may not).
inline QString scratchParent()
{
    QString base = qEnvironmentVariable("QUILLMOOR_BUILD_DIR");
    if (base.isEmpty())
        base = QDir::tempPath();
    base += QStringLiteral("/test-scratch");
    QDir().mkpath(base);
    return base;
}

// True when no counted access is left open: the state line says so.
inline bool scopeTableEmpty()
{
    const int mark = TestSupport::sharedLogCount();
    URLUtil::logSecurityScopeState();
    return TestSupport::sharedLogMessagesSince(mark)
        == QStringList{QStringLiteral("SecurityScope STATE: No active security scopes")};
}

// Every path below `root` (hidden ones included), relative and sorted.
inline QStringList treeOf(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

template<typename E, typename F>
E expectThrow(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e;
    }
    qFatal("expected an exception");
}

} // namespace CategorizationTest
