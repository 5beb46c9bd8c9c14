/*
 * Unpacks a zip archive held in memory into a staging folder and records what it made as a
 * manifest of paths, kinds, modes and digests. The caller maps the file with MappedArchive, calls
 * verifySignature, which extract does not do itself, and then extract. All entries are planned and
 * checked before the first write; the Extractor then works through folder descriptors, one path
 * part at a time. scan builds a manifest of the same form from a folder on disk, so the two can be
 * compared, and removeTree deletes such a tree. Errors in extraction are thrown as UpdateError and
 * leave what was already written in place.
 */
#include "update/ArchiveStaging.h"

#include "update/Ed25519.h"
#include "update/UpdateError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ArchiveStaging {

namespace {

// In bytes. readSmall accepts a target of exactly 4096 and refuses 4097; scanInto sizes its buffer
// from the same value.
constexpr qint64 kMaxLinkTarget = 4096;

// For faults of the archive itself, reported as unsafeArchive. It does not return, which is why
// switch cases that end in it need no break.
[[noreturn]] void refuse(const QString &name, const QString &why)
{
    throw UpdateError(UpdateError::unsafeArchive,
                      QStringLiteral("The update archive is refused: \"") + name + QStringLiteral("\" ") + why);
}

// For reading and system errors, reported as extractionFailed. With errnoValue 0 the text ends
// without a system message.
[[noreturn]] void failed(const QString &what, int errnoValue = 0)
{
    QString text = QStringLiteral("The update could not be extracted: ") + what;
    if (errnoValue)
        text += QStringLiteral(": ") + systemErrorText(errnoValue);
    throw UpdateError(UpdateError::extractionFailed, text);
}

// Closes a descriptor when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // Closes the descriptor held so far before taking the other; openParent relies on this as it
    // walks down a path. Without the self-check, reset would close the descriptor about to be
    // taken.
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    // Gives up ownership without closing, for when a directory stream has taken the descriptor
    // over.
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

QByteArray encoded(const QString &component)
{
    return QFile::encodeName(component);
}

// What the archive declares about one entry, gathered before anything is written. mode holds
// permission bits alone, and size is a claim that writeFile later checks against the real data.
struct EntryPlan
{
    zip_uint64_t index = 0;
    QString name;
    QStringList parts;
    StagedEntry::Kind kind = StagedEntry::Kind::file;
    unsigned mode = 0;
    zip_uint64_t size = 0;
};

// Splits an entry name into its parts; refuses anything but a plain relative path.
QStringList nameParts(const QString &name, bool *folderMarker)
{
    if (name.isEmpty())
        refuse(name, QStringLiteral("has no name"));
    if (name.startsWith(QLatin1Char('/')))
        refuse(name, QStringLiteral("is an absolute path"));
    QString trimmed = name;
    *folderMarker = trimmed.endsWith(QLatin1Char('/'));
    // One trailing slash marks a folder and is dropped: "a/b/" gives the parts a and b. "a//"
    // still ends in an empty part and is refused below.
    if (*folderMarker)
        trimmed.chop(1);
    const QStringList parts = trimmed.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        // Whole parts are compared, so a name like "a..b" passes while "a/../b" does not.
        if (part == QLatin1String(".."))
            refuse(name, QStringLiteral("leads out of the tree (\"..\")"));
        if (part.isEmpty() || part == QLatin1String("."))
            refuse(name, QStringLiteral("is not a plain relative path"));
    }
    return parts;
}

EntryPlan planEntry(zip_t *archive, zip_uint64_t index)
{
    EntryPlan plan;
    plan.index = index;
    const char *rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!rawName)
        failed(QStringLiteral("an entry has no readable name"));
    // libzip guesses the stored encoding and returns the name converted to UTF-8.
    plan.name = QString::fromUtf8(rawName);
    bool folderMarker = false;
    plan.parts = nameParts(plan.name, &folderMarker);

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        failed(QStringLiteral("cannot read the attributes of \"") + plan.name + QLatin1Char('"'));
    // Archives made on Unix keep st_mode in the upper 16 bits: 0x81ED0000 shifted down is 0100755,
    // a regular file with mode 0755. For other systems 0 is used, which leads to the first case
    // below.
    const unsigned unixMode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
    switch (unixMode & S_IFMT) {
    case 0:
        // No Unix type recorded: the name says whether it is a folder.
        plan.kind = folderMarker ? StagedEntry::Kind::directory : StagedEntry::Kind::file;
        // Permission bits recorded without a type are kept; with none, a folder gets 0755 and a
        // file 0644.
        plan.mode = unixMode & 0777 ? unixMode & 0777 : (folderMarker ? 0755 : 0644);
        break;
    case S_IFDIR:
        plan.kind = StagedEntry::Kind::directory;
        // The mask drops setuid, setgid and sticky bits, here and for files.
        plan.mode = unixMode & 0777;
        break;
    case S_IFREG:
        plan.kind = StagedEntry::Kind::file;
        plan.mode = unixMode & 0777;
        break;
    case S_IFLNK:
        plan.kind = StagedEntry::Kind::symlink;
        // A fixed value, since a link's own mode has no effect; scanInto records the same one.
        plan.mode = 0777;
        break;
    case S_IFCHR:
    case S_IFBLK:
        refuse(plan.name, QStringLiteral("is a device file"));
    case S_IFIFO:
        refuse(plan.name, QStringLiteral("is a fifo"));
    case S_IFSOCK:
        refuse(plan.name, QStringLiteral("is a socket"));
    default:
        refuse(plan.name, QStringLiteral("is of an unknown file type"));
    }
    // Catches a name such as "x/" recorded as a file or link. The reverse, a folder recorded
    // without the trailing slash, is accepted.
    if (folderMarker && plan.kind != StagedEntry::Kind::directory)
        refuse(plan.name, QStringLiteral("is named as a folder but is not one"));

    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry without a known size is an error, because the size limit in extract and the length
    // checks while writing rest on it.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        failed(QStringLiteral("cannot read the size of \"") + plan.name + QLatin1Char('"'));
    plan.size = stat.size;
    return plan;
}

// A link stays inside the tree when its target climbs at most as high as the
// link's own folder lies deep and then only descends: the folders it climbs
// are real folders (no entry is reached through a link), and what it descends
// into is inside the tree by the same rule.
void checkLinkTarget(const EntryPlan &plan, const QByteArray &target)
{
    if (target.isEmpty())
        refuse(plan.name, QStringLiteral("is a link without a target"));
    // symlinkat stops at the first zero byte, so the link on disk would differ from the target
    // checked here and stored in the manifest.
    if (target.contains('\0'))
        refuse(plan.name, QStringLiteral("is a link with an unreadable target"));
    if (target.startsWith('/'))
        refuse(plan.name, QStringLiteral("is a link to an absolute path"));
    // For "a/b/link" the depth is 2: "../../c" climbs twice and passes, while "../../../c" is
    // refused at its third climb.
    const qsizetype depth = plan.parts.size() - 1;
    qsizetype climbs = 0;
    bool descending = false;
    for (const QByteArray &part : target.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // In "x/../y" the part x may itself be a link, and ".." would then climb from wherever
            // x leads, so counting parts would no longer tell where the target ends.
            if (descending)
                refuse(plan.name, QStringLiteral("is a link that climbs after it descends"));
            if (++climbs > depth)
                refuse(plan.name, QStringLiteral("is a link that leads out of the tree"));
            continue;
        }
        descending = true;
    }
}

// Writes the planned entries below the root folder and builds the manifest as it goes. The byte
// and entry counts run over the whole archive, so one object serves one extraction: run once, then
// take. The archive handle and root descriptor are borrowed and must stay open until run returns.
class Extractor
{
public:
    Extractor(zip_t *archive, int rootFd, qint64 maxBytes, qint64 maxEntries, unsigned umask)
        : m_archive(archive)
        , m_rootFd(rootFd)
        , m_maxBytes(maxBytes)
        , m_maxEntries(maxEntries)
        , m_umask(umask)
    {}

    void run(const std::vector<EntryPlan> &plans)
    {
        for (const EntryPlan &plan : plans)
            write(plan);
        // Folder modes last, deepest first, so that a read-only folder does
        // not stop what goes into it.
        for (auto it = m_manifest.rbegin(); it != m_manifest.rend(); ++it) {
            // A folder's path is the beginning of every path below it and sorts before them, so
            // walking backwards reaches "a/b" before "a".
            if (it->second.kind != StagedEntry::Kind::directory)
                continue;
            // Only real folders of our private staging folder are on these paths.
            if (::fchmodat(m_rootFd, encoded(it->first).constData(), it->second.mode, 0) != 0)
                failed(QStringLiteral("cannot set the mode of \"") + it->first + QLatin1Char('"'), errno);
        }
    }

    // Moves the manifest out, so it can be taken once, after run has finished.
    StagedManifest take() { return std::move(m_manifest); }

private:
    // The folder that holds the entry, made where missing, never through a link.
    Fd openParent(const EntryPlan &plan)
    {
        // A duplicate, so that replacing current further down does not close the root descriptor.
        Fd current(::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0));
        if (current.get() < 0)
            failed(QStringLiteral("cannot open the staging folder"), errno);
        QString path;
        // Stops before the last part, which write creates itself. "a/b/c.txt" opens a and then b;
        // a name of one part skips the loop and gets the root folder.
        for (qsizetype i = 0; i + 1 < plan.parts.size(); ++i) {
            const QByteArray part = encoded(plan.parts[i]);
            path += (path.isEmpty() ? QString() : QStringLiteral("/")) + plan.parts[i];
            // O_NOFOLLOW guards just the last part of a path, so the folders are opened one by
            // one, each relative to the one before.
            int next = ::openat(current.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT) {
                // Made with 0700 so that entries can be written into it; run sets the recorded
                // mode at the end.
                if (::mkdirat(current.get(), part.constData(), 0700) != 0)
                    failed(QStringLiteral("cannot make the folder \"") + path + QLatin1Char('"'), errno);
                made(plan);
                // The archive has not described this folder so far, so it gets 0755 less the
                // umask: 0750 under 027. If its own entry comes later, write replaces this record.
                m_manifest[path] = StagedEntry{StagedEntry::Kind::directory, 0755 & ~m_umask, {}};
                next = ::openat(current.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0) {
                if (errno == ELOOP || errno == ENOTDIR)
                    refuse(plan.name, QStringLiteral("is reached through a link or a file"));
                failed(QStringLiteral("cannot open the folder \"") + path + QLatin1Char('"'), errno);
            }
            current = Fd(next);
        }
        return current;
    }

    void write(const EntryPlan &plan)
    {
        Fd parent = openParent(plan);
        const QByteArray leaf = encoded(plan.parts.last());
        const QString path = plan.parts.join(QLatin1Char('/'));
        switch (plan.kind) {
        case StagedEntry::Kind::directory: {
            // The folder may be there already, made by openParent for an earlier entry below it.
            // That is accepted and not counted again, and the mode below comes from this entry.
            // Anything else under the name, a link included, is refused.
            if (::mkdirat(parent.get(), leaf.constData(), 0700) != 0) {
                struct stat st;
                if (errno != EEXIST)
                    failed(QStringLiteral("cannot make the folder \"") + path + QLatin1Char('"'), errno);
                if (::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                    refuse(plan.name, QStringLiteral("is given twice"));
            } else {
                made(plan);
            }
            m_manifest[path] = StagedEntry{StagedEntry::Kind::directory, plan.mode & ~m_umask, {}};
            return;
        }
        case StagedEntry::Kind::symlink: {
            const QByteArray target = readSmall(plan);
            // Checked before the link is made, so a refused target does not reach the disk.
            checkLinkTarget(plan, target);
            if (::symlinkat(target.constData(), parent.get(), leaf.constData()) != 0) {
                if (errno == EEXIST)
                    refuse(plan.name, QStringLiteral("is given twice"));
                failed(QStringLiteral("cannot make the link \"") + path + QLatin1Char('"'), errno);
            }
            made(plan);
            // For a link the last field holds the target itself instead of a hash; scanInto does
            // the same.
            m_manifest[path] = StagedEntry{StagedEntry::Kind::symlink, 0777, target};
            return;
        }
        case StagedEntry::Kind::file:
            writeFile(plan, parent.get(), leaf, path);
            return;
        case StagedEntry::Kind::other:
            break;
        }
        refuse(plan.name, QStringLiteral("is of an unknown file type"));
    }

    QByteArray readSmall(const EntryPlan &plan)
    {
        // Tested before the buffer is allocated, so its size is bounded whatever the archive
        // declares.
        if (plan.size > zip_uint64_t(kMaxLinkTarget))
            refuse(plan.name, QStringLiteral("is a link with an overlong target"));
        zip_file_t *file = zip_fopen_index(m_archive, plan.index, 0);
        if (!file)
            failed(QStringLiteral("cannot read \"") + plan.name + QLatin1Char('"'));
        QByteArray bytes(qsizetype(plan.size), '\0');
        const zip_int64_t n = plan.size ? zip_fread(file, bytes.data(), plan.size) : 0;
        zip_fclose(file);
        if (n != zip_int64_t(plan.size))
            failed(QStringLiteral("cannot read \"") + plan.name + QLatin1Char('"'));
        return bytes;
    }

    // One more file, folder or link made; past the limit the archive is refused.
    void made(const EntryPlan &plan)
    {
        // Folders made by openParent count too: a single entry "a/b/c.txt" can make three things,
        // which the entry count checked in extract does not show.
        if (++m_made > m_maxEntries)
            refuse(plan.name, QStringLiteral("makes the tree hold more entries than its limit"));
    }

    void writeFile(const EntryPlan &plan, int parentFd, const QByteArray &leaf, const QString &path)
    {
        // The mode is given to open, so the umask applies (a new file is
        // writable through this descriptor whatever its mode).
        Fd out(::openat(parentFd, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode_t(plan.mode & 0777)));
        if (out.get() < 0) {
            // O_EXCL makes open fail on any existing name, whether file, folder or link, so an
            // earlier entry is not overwritten.
            if (errno == EEXIST)
                refuse(plan.name, QStringLiteral("is given twice"));
            failed(QStringLiteral("cannot create \"") + path + QLatin1Char('"'), errno);
        }
        made(plan);
        zip_file_t *file = zip_fopen_index(m_archive, plan.index, 0);
        if (!file)
            failed(QStringLiteral("cannot read \"") + plan.name + QLatin1Char('"'));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::vector<char> buffer(1 << 16);
        qint64 written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
            if (n < 0) {
                // zip_file_t is a plain handle without an owner, so it has to be closed by hand
                // before each throw in this loop.
                zip_fclose(file);
                failed(QStringLiteral("\"") + plan.name + QStringLiteral("\" is damaged"));
            }
            if (n == 0)
                break;
            m_total += n;
            written += n;
            // Counts the bytes really unpacked, across all files. The test comes before the write,
            // so the block that passes the limit is not stored.
            if (m_total > m_maxBytes) {
                zip_fclose(file);
                refuse(plan.name, QStringLiteral("makes the tree larger than its limit"));
            }
            // With a declared size of 10, data that unpacks to 11 bytes stops here; data that ends
            // early is caught after the loop.
            if (zip_uint64_t(written) > plan.size) {
                zip_fclose(file);
                refuse(plan.name, QStringLiteral("is longer than the archive says"));
            }
            hash.addData(QByteArrayView(buffer.data(), n));
            // write may take just part of the block, so it goes on from done until all n bytes are
            // out.
            for (zip_int64_t done = 0; done < n;) {
                const ssize_t w = ::write(out.get(), buffer.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    // Saved first, because closing the zip entry may change errno.
                    const int error = errno;
                    zip_fclose(file);
                    failed(QStringLiteral("cannot write \"") + path + QLatin1Char('"'), error);
                }
                done += w;
            }
        }
        zip_fclose(file);
        if (written != qint64(plan.size))
            failed(QStringLiteral("\"") + plan.name + QStringLiteral("\" is not as long as the archive says"));
        struct stat st;
        if (::fsync(out.get()) != 0 || ::fstat(out.get(), &st) != 0)
            failed(QStringLiteral("cannot finish \"") + path + QLatin1Char('"'), errno);
        // The mode is read back from the file, not taken from the plan: a planned 0664 under umask
        // 022 is recorded as 0644.
        m_manifest[path] = StagedEntry{StagedEntry::Kind::file, unsigned(st.st_mode & 07777), hash.result()};
    }

    zip_t *m_archive;
    int m_rootFd;
    qint64 m_maxBytes;
    qint64 m_maxEntries;
    unsigned m_umask;
    qint64 m_total = 0;
    qint64 m_made = 0;
    StagedManifest m_manifest;
};

// ok tells failure apart from content: an empty file still yields the hash of zero bytes with ok
// true, while a failed open or read yields an empty array with ok false.
QByteArray hashFile(int dirFd, const QByteArray &name, bool *ok)
{
    Fd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    *ok = fd.get() >= 0;
    if (!*ok)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *ok = false;
            return {};
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), n));
    }
    return hash.result();
}

// Lists one folder and calls itself for each subfolder. prefix is empty at the top and otherwise
// ends in a slash, so the keys read "a/b" as in extract. Problems do not stop the scan; they are
// recorded as entries in the result.
void scanInto(int dirFd, const QString &prefix, StagedManifest &out)
{
    // fdopendir takes over its descriptor, while dirFd belongs to the caller and is still needed
    // for the lookups below. Both share one read position, so dirFd must not have been listed
    // before.
    Fd own(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    DIR *dir = own.get() >= 0 ? ::fdopendir(own.get()) : nullptr;
    if (!dir) {
        out[prefix + QStringLiteral("<unreadable>")] = StagedEntry{};
        return;
    }
    own.release(); // the listing owns the descriptor now
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString path = prefix + QFile::decodeName(name);
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out[path] = StagedEntry{};
            continue;
        }
        StagedEntry item;
        // All twelve mode bits are kept, so a setuid bit added to a file later shows in the
        // record.
        item.mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            item.kind = StagedEntry::Kind::directory;
            out[path] = item;
            Fd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0)
                out[path + QStringLiteral("/<unreadable>")] = StagedEntry{};
            else
                scanInto(sub.get(), path + QLatin1Char('/'), out);
        } else if (S_ISREG(st.st_mode)) {
            bool ok = false;
            item.kind = StagedEntry::Kind::file;
            item.digest = hashFile(dirFd, name, &ok);
            // A file that cannot be hashed is recorded as another kind, so it does not pass for a
            // file with an empty digest.
            if (!ok)
                item.kind = StagedEntry::Kind::other;
            out[path] = item;
        } else if (S_ISLNK(st.st_mode)) {
            item.kind = StagedEntry::Kind::symlink;
            item.mode = 0777;
            // readlinkat cuts a long target without an error. One byte more than the limit keeps a
            // longer target distinct from any that extraction accepts; a failed read leaves the
            // target empty.
            QByteArray target(kMaxLinkTarget + 1, '\0');
            const ssize_t n = ::readlinkat(dirFd, name.constData(), target.data(), target.size());
            target.truncate(n < 0 ? 0 : n);
            item.digest = target;
            out[path] = item;
        } else {
            // Fifos, sockets and devices are recorded by mode without being opened, as opening a
            // fifo could block.
            out[path] = item;
        }
    }
    ::closedir(dir);
}

// Returns true when nothing is left under the name. A missing name counts as success, so a removal
// can be repeated or overlap with another.
bool removeAt(int parentFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // The lookup does not follow links, so a link is removed itself and what it points to stays.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;
    // A read-only folder of ours is opened up, or nothing in it can go.
    if ((st.st_mode & 0700) != 0700 && st.st_uid == ::geteuid())
        ::fchmodat(parentFd, name.constData(), (st.st_mode & 07777) | 0700, 0);
    Fd fd(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool ok = fd.get() >= 0;
    if (ok) {
        Fd listing(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        DIR *dir = listing.get() >= 0 ? ::fdopendir(listing.get()) : nullptr;
        if (dir) {
            listing.release();
            // The names are gathered and the listing closed before anything is deleted, so the
            // folder does not change while it is being read and one descriptor per level stays
            // open during the descent.
            std::vector<QByteArray> names;
            while (dirent *entry = ::readdir(dir)) {
                const QByteArray child(entry->d_name);
                if (child != "." && child != "..")
                    names.push_back(child);
            }
            ::closedir(dir);
            // The recursive call stands before ok in the expression, so the remaining children are
            // still removed after one has failed.
            for (const QByteArray &child : names)
                ok = removeAt(fd.get(), child) && ok;
        } else {
            ok = false;
        }
    }
    // Tried even after an earlier failure, which still makes the result false.
    return (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

} // namespace

// Maps the whole file for reading. verifySignature and extract both read this mapping, so another
// file put at the same path between the two calls is not picked up.
MappedArchive::MappedArchive(const QString &path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // An empty file is turned away here because mmap rejects a length of zero.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        const int error = errno;
        // The destructor does not run when a constructor throws, so the descriptor is closed by
        // hand, here and after a failed mapping.
        if (m_fd >= 0)
            ::close(m_fd);
        throw UpdateError(UpdateError::downloadFailed,
                          QStringLiteral("The downloaded update cannot be read: ") + systemErrorText(error));
    }
    m_size = size_t(st.st_size);
    void *mapped = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (mapped == MAP_FAILED) {
        const int error = errno;
        ::close(m_fd);
        throw UpdateError(UpdateError::downloadFailed,
                          QStringLiteral("The downloaded update cannot be read: ") + systemErrorText(error));
    }
    m_data = static_cast<unsigned char *>(mapped);
}

MappedArchive::~MappedArchive()
{
    ::munmap(m_data, m_size);
    ::close(m_fd);
}

void verifySignature(const MappedArchive &archive, const QByteArray &signature, const QByteArray &publicKey)
{
    Ed25519::requireValid(archive.data(), archive.size(), signature, publicKey, UpdateError::signatureInvalid,
                          QStringLiteral("The downloaded update is not signed with this application's key."));
}

unsigned currentUmask()
{
    // Since Linux 4.7 the kernel tells it; umask(2) would change it for every
    // thread while it is read.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            // The value is octal: "Umask:" is six characters long, and the remaining "0022"
            // becomes 022, or 18 in decimal.
            const unsigned value = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return value & 0777;
        }
    }
    // The usual default, for when the value cannot be read. Just the folder modes depend on it,
    // since the kernel applies the real umask to new files.
    return 022;
}

// Throws on the first problem and returns the manifest of the finished tree otherwise. The staging
// folder must already exist.
StagedManifest extract(const MappedArchive &archive, const QString &stageDir, qint64 maxExtractedBytes,
                       qint64 maxEntries)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: it belongs to the mapping, which has to outlive
    // the zip handle.
    zip_source_t *source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!zip) {
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        // The zip handle takes the source over only when opening succeeds; after a failure it
        // still has to be freed here.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        failed(QStringLiteral("it is not a readable zip archive (") + why + QLatin1Char(')'));
    }
    zip_error_fini(&error);
    // Closes the archive on every way out, exceptions included, and discards instead of saving.
    struct ZipCloser
    {
        zip_t *zip;
        ~ZipCloser() { zip_discard(zip); }
    } closer{zip};

    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // Tested before any entry is planned, so the count bounds the memory reserved below.
    if (count > maxEntries)
        throw UpdateError(UpdateError::unsafeArchive,
                          QStringLiteral("The update archive is refused: it holds ") + QString::number(count)
                              + QStringLiteral(" entries, more than the ") + QString::number(maxEntries)
                              + QStringLiteral(" allowed"));
    std::vector<EntryPlan> plans;
    plans.reserve(size_t(std::max<zip_int64_t>(count, 0)));
    // Compared as what is left, so that no declared size can wrap the sum.
    const zip_uint64_t limit = zip_uint64_t(std::max<qint64>(maxExtractedBytes, 0));
    zip_uint64_t declared = 0;
    // This loop finishes before the staging folder is opened, so a bad name, type or declared size
    // is refused with nothing written. Link targets and repeated names come to light later, while
    // writing.
    for (zip_int64_t i = 0; i < count; ++i) {
        plans.push_back(planEntry(zip, zip_uint64_t(i)));
        // With a limit of 100 and 70 declared so far, an entry of 40 exceeds the remaining 30. As
        // declared stays at or below the limit, the subtraction cannot wrap.
        if (plans.back().size > limit - declared)
            refuse(plans.back().name, QStringLiteral("makes the tree larger than its limit"));
        declared += plans.back().size;
    }

    Fd root(::open(QFile::encodeName(stageDir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0)
        failed(QStringLiteral("cannot open the staging folder"), errno);
    Extractor extractor(zip, root.get(), maxExtractedBytes, maxEntries, currentUmask());
    extractor.run(plans);
    // writeFile has synced the files one by one; this adds the staging folder's own listing.
    if (::fsync(root.get()) != 0)
        failed(QStringLiteral("cannot finish the staging folder"), errno);
    return extractor.take();
}

StagedManifest scan(const QString &directory)
{
    StagedManifest out;
    Fd root(::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) {
        // An unopenable folder yields this one entry instead of an empty manifest, which would
        // look like an empty folder.
        out[QStringLiteral("<unreadable>")] = StagedEntry{};
        return out;
    }
    scanInto(root.get(), QString(), out);
    return out;
}

bool removeTree(const QString &path)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    // AT_FDCWD makes a relative path count from the current directory; an absolute one is used as
    // it is.
    return removeAt(AT_FDCWD, encodedPath);
}

} // namespace ArchiveStaging
