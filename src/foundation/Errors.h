#pragma once

#include <QString>

#include <exception>
#include <string>

// Base of every error the application throws. Each error keeps its cases and
// fixed user-facing description; they travel through coroutines as exceptions.
class QuillmoorError : public std::exception
{
public:
    virtual QString errorDescription() const = 0;
    const char *what() const noexcept override;

private:
    mutable std::string m_what;
};

// An error raised by the operating system or a library ("the platform's
// error"). Callers decide by domain and code, never by the message text.
class PlatformError : public QuillmoorError
{
public:
    static constexpr const char *kPosixDomain = "NSPOSIXErrorDomain";

    PlatformError(QString domain, int code, QString description);
    // An errno-based error; the description is `context` followed by ": " and the
    // system's text for the error number, or that text alone when `context` is empty.
    static PlatformError fromErrno(int errnoValue, const QString &context = QString());

    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    QString errorDescription() const override { return m_description; }
    bool isPosix(int errnoValue) const;

private:
    QString m_domain;
    int m_code;
    QString m_description;
};

// The description of any exception: errorDescription() for ours, what() otherwise.
QString describeError(const std::exception &error);
QString describeCurrentException(std::exception_ptr error);

// The C library's text for an error number (strerror).
QString systemErrorText(int errnoValue);
