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
