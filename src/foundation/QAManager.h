#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The tester e-mail addresses: a signed-in tester sees the tester-only
// controls. The list is empty unless configured: the environment variable
// QUILLMOOR_TESTER_EMAILS, else the build setting of the same name (addresses
// separated by commas).
class QAManager
{
public:
    static constexpr const char *kTesterListVariable = "QUILLMOOR_TESTER_EMAILS";

    static QAManager &shared();
    explicit QAManager(QSet<QString> testerEmails);

    // The configured tester list, read now.
    static QSet<QString> testerEmailList();
    static QSet<QString> parseTesterList(const QString &text);

    const QSet<QString> &qaUserEmails() const { return m_qaUserEmails; }
    // Exact, case-sensitive comparison.
    bool isQAUser(const QString &email) const { return m_qaUserEmails.contains(email); }
    // A view's tester flag from the e-mail of the stored sign-in: false when
    // there is none.
    bool testerFlag(const std::optional<QString> &storedEmail) const;

private:
    QSet<QString> m_qaUserEmails;
};
