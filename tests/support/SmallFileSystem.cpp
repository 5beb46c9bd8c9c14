/*
 * The constructor makes a scratch folder and mounts a tmpfs on it; a step that fails leaves its
 * reason in m_whyNot and m_mounted false. Filling and remounting refuse to work without the mount,
 * so they can't touch the disk beneath. The destructor undoes whatever part of the setup was
 * reached.
 */
#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

SmallFileSystem::SmallFileSystem(qint64 bytes)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/smallfs-XXXXXX"));
    if (!dir.isValid()) {
        m_whyNot = QStringLiteral("no scratch folder");
        return;
    }
    // The folder must outlive this local object; from here on the destructor removes it.
    dir.setAutoRemove(false);
    m_path = dir.path();
    if (::geteuid() != 0) {
        m_whyNot = QStringLiteral("mounting needs root");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0) {
        m_whyNot = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // Unmounting comes before the folder is removed, and MNT_DETACH lets it go through while files
    // are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    // An empty path would make QDir mean the current directory and delete that.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

bool SmallFileSystem::fill(const QString &name)
{
    if (!m_mounted)
        return false;
    const int fd =
        ::open(QFile::encodeName(filePath(name)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), std::size_t(block.size()));
        if (n < 0) {
            // Only ENOSPC counts as full; another write error makes the result false.
            full = errno == ENOSPC;
            break;
        }
        if (n < block.size()) {
            // The last partial block: one more write ends with ENOSPC.
            continue;
        }
    }
    ::close(fd);
    return full;
}

void SmallFileSystem::unfill(const QString &name)
{
    QFile::remove(filePath(name));
}

bool SmallFileSystem::makeReadOnly()
{
    // A remount replaces the mount's flags, so those of the first mount are given again.
    return m_mounted
        && ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
        == 0;
}
