#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

// Everything between a downloaded archive and a tree ready to swap in: the
// signature check, the extraction into a staging folder and the record of
// what was extracted, so that the tree can be checked again before the swap.
// Plain file-system work; callers run it off the GUI thread.
namespace ArchiveStaging {

struct StagedEntry
{
    enum class Kind { directory, file, symlink, other };
    Kind kind = Kind::other;
    // Permission bits (rwx only once extracted; a scan reports setuid and the like too).
    unsigned mode = 0;
    // SHA-256 of a file's bytes, a link's target.
    QByteArray digest;

    bool operator==(const StagedEntry &) const = default;
};

// Relative path ("bin/quillmoor") -> entry. The tree's top folder is not part of it.
using StagedManifest = std::map<QString, StagedEntry>;

// A downloaded archive held open and mapped read-only, so that the bytes whose
// signature was checked are the bytes that are extracted.
class MappedArchive
{
public:
    // Throws UpdateError(downloadFailed) when the file cannot be opened or mapped.
    explicit MappedArchive(const QString &path);
    ~MappedArchive();
    MappedArchive(const MappedArchive &) = delete;
    MappedArchive &operator=(const MappedArchive &) = delete;

    const unsigned char *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    int m_fd = -1;
    unsigned char *m_data = nullptr;
    size_t m_size = 0;
};

// Ed25519 over the whole archive. Throws UpdateError(signatureInvalid) when the
// signature does not check, UpdateError(notConfigured) for a key that is not
// a 32-byte Ed25519 public key.
void verifySignature(const MappedArchive &archive, const QByteArray &signature, const QByteArray &publicKey);

// The most entries an archive may hold, and the most files, folders and links
// an extraction may make (folders made on the way to an entry count too).
inline constexpr qint64 kMaxEntries = 50'000;

// Unpacks the zip archive into `stageDir` (an empty folder of ours). Refused
// (UpdateError::unsafeArchive): absolute names, "." or ".." parts, links whose
// target is absolute or leads out of the tree, entries reached through a link,
// an entry given twice, device files, fifos and sockets, more than
// `maxExtractedBytes` in all (declared by the archive, or written), more than
// `maxEntries` entries (in the archive, or made). Modes keep the rwx bits only
// and the process's umask applies to them. A damaged archive or a write that
// fails: UpdateError::extractionFailed. On any error the folder may hold part
// of the tree: the caller removes it.
StagedManifest extract(const MappedArchive &archive, const QString &stageDir, qint64 maxExtractedBytes,
                       qint64 maxEntries = kMaxEntries);

// The file-mode creation mask of this process, read without changing it.
unsigned currentUmask();

// What a tree holds now, read without following links.
StagedManifest scan(const QString &directory);

// Removes a file, link or folder tree without following links; folders of ours
// made read-only are opened up first. True when nothing is left.
bool removeTree(const QString &path);

} // namespace ArchiveStaging
