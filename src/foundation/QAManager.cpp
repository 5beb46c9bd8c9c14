/*
 * Builds the set of tester addresses from configuration and tells whether an e-mail belongs to it;
 * the shared instance reads the configuration once, on first use, so later changes do not reach
 * it.
 */
#include "foundation/QAManager.h"

#ifndef QUILLMOOR_TESTER_EMAILS
#define QUILLMOOR_TESTER_EMAILS ""
#endif

QAManager &QAManager::shared()
{
    static QAManager instance(testerEmailList());
    return instance;
}

QAManager::QAManager(QSet<QString> testerEmails) : m_qaUserEmails(std::move(testerEmails)) {}

QSet<QString> QAManager::parseTesterList(const QString &text)
{
    // "a, ,b,a" gives {a, b}: blank pieces are dropped and the set merges duplicates.
    QSet<QString> emails;
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString email = piece.trimmed();
        if (!email.isEmpty())
            emails.insert(email);
    }
    return emails;
}

QSet<QString> QAManager::testerEmailList()
{
    // A variable that is set wins even when it yields no address.
    if (qEnvironmentVariableIsSet(kTesterListVariable))
        return parseTesterList(qEnvironmentVariable(kTesterListVariable));
    return parseTesterList(QStringLiteral(QUILLMOOR_TESTER_EMAILS));
}

bool QAManager::testerFlag(const std::optional<QString> &storedEmail) const
{
    return storedEmail && isQAUser(*storedEmail);
}
