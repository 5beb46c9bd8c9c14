/*
 * Holds the process's one text resolver and fills placeholders in texts. A keyed lookup goes
 * through the resolver first, then the text it returns is scanned once from left to right.
 */
#include "foundation/Localization.h"

namespace {
std::function<QString(const QString &)> &resolver()
{
    static std::function<QString(const QString &)> r;
    return r;
}
} // namespace

QString localizedString(const QString &key)
{
    const auto &r = resolver();
    return r ? r(key) : key;
}

void setLocalizedStringResolver(std::function<QString(const QString &)> r)
{
    resolver() = std::move(r);
}

QString fillPlaceholders(const QString &text, const Placeholders &values)
{
    // The agent's name costs a lookup, so it is fetched only when the text mentions it.
    if (!text.contains(QLatin1String("{agent-name}")))
        return fillPlaceholders(text, values, QString());
    return fillPlaceholders(text, values, localizedString(QString::fromLatin1(kAgentName)));
}

QString fillPlaceholders(const QString &text, const Placeholders &values, const QString &agentName)
{
    static const QString agentPlaceholder = QStringLiteral("{agent-name}");
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        // At each position the first match in list order wins. The scan then moves past the
        // placeholder, so a value that itself contains "{count}" is put in as it stands.
        for (const auto &[placeholder, value] : values) {
            if (!placeholder.isEmpty() && QStringView(text).mid(i).startsWith(placeholder)) {
                out += value;
                i += placeholder.size();
                replaced = true;
                break;
            }
        }
        // Tried after `values`, so that an entry there for the same placeholder takes precedence.
        if (!replaced && QStringView(text).mid(i).startsWith(agentPlaceholder)) {
            out += agentName;
            i += agentPlaceholder.size();
            replaced = true;
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

QString localizedString(const QString &key, const Placeholders &values)
{
    return fillPlaceholders(localizedString(key), values);
}
