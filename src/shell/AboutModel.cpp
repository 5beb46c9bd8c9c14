/*
 * Maps the state of the manual update check to what the window shows and to whether closing resets
 * it; the functions keep no state.
 */
#include "shell/AboutModel.h"

#include "foundation/AppInfo.h"

namespace AboutModel {

Section section(const ManualUpdateCheckStateEnum &state, const QString &packageManagedVersion)
{
    using Case = ManualUpdateCheckStateEnum::Case;
    switch (state.kind()) {
    case Case::idle:
        // The package manager's version counts only while idle; in other states the check's own
        // progress decides.
        return packageManagedVersion.isEmpty() ? Section::checkLink : Section::packageManaged;
    case Case::checking:
        return Section::checking;
    case Case::upToDate:
        return Section::upToDate;
    case Case::downloading:
        return Section::downloading;
    case Case::readyToInstall:
        return Section::restartButton;
    case Case::error:
        return Section::failed;
    }
    // Reached only for a kind outside the cases above; leaving out a default label lets compilers
    // warn about an unhandled new case.
    return Section::checkLink;
}

QString versionLine(const QString &shortVersion, const QString &build)
{
    return QStringLiteral("Version ") + AppInfo::versionOr(shortVersion, QStringLiteral("1.0"))
        + QStringLiteral(" (Build ") + AppInfo::versionOr(build, QStringLiteral("1")) + QLatin1Char(')');
}

bool resetsOnClose(const ManualUpdateCheckStateEnum &state)
{
    return state.kind() != ManualUpdateCheckStateEnum::Case::downloading;
}

} // namespace AboutModel
