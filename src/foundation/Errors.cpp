/*
 * Turns errors into text and builds platform errors from errno numbers; describeCurrentException
 * rethrows to learn the type, and describeError then prefers errorDescription() to what().
 */
#include "foundation/Errors.h"

#include <cstring>

// The text is kept in m_what so that the returned pointer outlives this call; the next what() on
// the same object replaces it.
const char *QuillmoorError::what() const noexcept
{
    // An exception leaving a noexcept function would end the program, hence the fixed literal.
    try {
        m_what = errorDescription().toStdString();
    } catch (...) {
        return "QuillmoorError";
    }
    return m_what.c_str();
}

PlatformError::PlatformError(QString domain, int code, QString description)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
{}

PlatformError PlatformError::fromErrno(int errnoValue, const QString &context)
{
    const QString text = systemErrorText(errnoValue);
    return PlatformError(QString::fromLatin1(kPosixDomain), errnoValue,
                         context.isEmpty() ? text : context + QStringLiteral(": ") + text);
}

bool PlatformError::isPosix(int errnoValue) const
{
    return m_domain == QLatin1String(kPosixDomain) && m_code == errnoValue;
}

QString describeError(const std::exception &error)
{
    if (auto *ours = dynamic_cast<const QuillmoorError *>(&error))
        return ours->errorDescription();
    return QString::fromLocal8Bit(error.what());
}

QString describeCurrentException(std::exception_ptr error)
{
    // `error` must not be null: rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString systemErrorText(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}
