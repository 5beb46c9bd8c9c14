#pragma once

#include <QString>

// A small file system of its own (a tmpfs mounted on a scratch folder) for
// tests that need a full disk or a read-only one. Mounting needs root (CI runs
// as root); elsewhere isMounted() is false and whyNot() says why, for a
// QSKIP. The mount is detached when the object goes, however the test ends.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    // The mount point; files made below it live on the small file system.
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    // Fills the free space with a file of that name (nothing is left for data;
    // new empty files can still be made). Returns false when it could not.
    bool fill(const QString &name = QStringLiteral("filler"));
    // Removes the filler again.
    void unfill(const QString &name = QStringLiteral("filler"));
    // Makes the whole file system read-only (false when the kernel refused:
    // a file is still open for writing).
    bool makeReadOnly();

private:
    QString m_path;
    QString m_whyNot;
    bool m_mounted = false;
};

#define QUILLMOOR_REQUIRE_SMALL_FS(fs)                                                                                 \
    do {                                                                                                               \
        if (!(fs).isMounted())                                                                                         \
            QSKIP(qPrintable(QStringLiteral("needs a small file system of its own: ") + (fs).whyNot()));               \
    } while (false)
