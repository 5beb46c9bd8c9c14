#pragma once

#include "foundation/Errors.h"

#include <QString>
#include <QStringList>

#include <exception>

// The error of every operation on the sorted folder. Its description is the
// case's fixed prefix followed directly by the payload.
class FileManagerError : public QuillmoorError
{
public:
    enum class Kind {
        bookmarkResolutionFailed,
        directoryCreationFailed,
        textFileCreationFailed,
        fileCopyFailed,
        invalidPath,
        fileAccessFailed,
    };

    FileManagerError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    static FileManagerError bookmarkResolutionFailed(QString p)
    {
        return {Kind::bookmarkResolutionFailed, std::move(p)};
    }
    static FileManagerError directoryCreationFailed(QString p) { return {Kind::directoryCreationFailed, std::move(p)}; }
    static FileManagerError textFileCreationFailed(QString p) { return {Kind::textFileCreationFailed, std::move(p)}; }
    static FileManagerError fileCopyFailed(QString p) { return {Kind::fileCopyFailed, std::move(p)}; }
    static FileManagerError invalidPath(QString p) { return {Kind::invalidPath, std::move(p)}; }
    static FileManagerError fileAccessFailed(QString p) { return {Kind::fileAccessFailed, std::move(p)}; }

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    QString errorDescription() const override;

private:
    Kind m_kind;
    QString m_payload;
};

// True when `name` may be used as one folder or file name inside the sorted
// folder: not empty, not "." or "..", and free of "/", "\", ":", '"', "'", "`"
// and NUL. This is the guard every name from a proposal or an edit passes
// before anything is created.
bool isValidPathComponent(const QString &name);

// isValidPathComponent, and further fit for a name the application makes in
// the sorted folder: not hidden (no leading "."), in Unicode composed form
// (NFC, so it cannot stand beside a look-alike twin) and at most 255 bytes in
// UTF-8, the longest name the file systems take.
bool isValidNewName(const QString &name);

// Throws FileManagerError::invalidPath for an empty list or at the first
// component that isValidNewName rejects.
void validateRelativePath(const QStringList &components);

// True for an extension the sorted folder accepts: a valid path component
// without ".".
bool isValidFileExtension(const QString &ext);

// The list in bracket notation: ["a", "b"], with quotes, backslashes and
// control characters escaped.
QString listNotation(const QStringList &items);

// True when a failed copy or exclusive create failed because the name is
// already taken. Decided by the error number (EEXIST) the error carries, never
// by its text, which the system translates.
bool isFileExistsError(const std::exception &error);
bool isFileExistsError(std::exception_ptr error);
