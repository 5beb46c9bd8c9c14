#pragma once

#include <QString>

#include <variant>

// Why a file name typed into the review table was refused.
class FileNameValidationError
{
public:
    enum class Kind { empty, invalidName, invalidCharacters, tooLong };

    static FileNameValidationError empty() { return FileNameValidationError(Kind::empty); }
    static FileNameValidationError invalidName(QString name)
    {
        return FileNameValidationError(Kind::invalidName, std::move(name));
    }
    static FileNameValidationError invalidCharacters() { return FileNameValidationError(Kind::invalidCharacters); }
    static FileNameValidationError tooLong() { return FileNameValidationError(Kind::tooLong); }

    Kind kind() const { return m_kind; }
    // The refused name (invalidName only).
    QString name() const { return m_name; }
    QString message() const;

    friend bool operator==(const FileNameValidationError &, const FileNameValidationError &) = default;

private:
    explicit FileNameValidationError(Kind kind, QString name = QString()) : m_kind(kind), m_name(std::move(name)) {}
    Kind m_kind;
    QString m_name;
};

inline constexpr int kMaxFileNameBytes = 200;

// Cleans a typed file name (control characters removed, blanks trimmed, Unicode
// composed form) and checks it; returns the cleaned name or why it is refused.
std::variant<QString, FileNameValidationError> validateFileName(const QString &proposedName);
