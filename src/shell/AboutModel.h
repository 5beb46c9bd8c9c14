#pragma once

// What the About window shows, decided without widgets: the version line and
// the update-check section for each state of the manual check.

#include "foundation/FlowRecords.h"

#include <QString>

namespace AboutModel {

enum class Section {
    checkLink,      // idle: "about.check_for_updates"
    checking,       // a spinner and "about.checking_for_updates"
    upToDate,       // a check mark and "about.software_up_to_date"
    downloading,    // a spinner and "about.downloading_update"
    restartButton,  // "about.restart_for_new_version"
    failed,         // "about.update_check_failed" and "about.try_again"; never the error's own text
    packageManaged, // idle, with a newer release the package manager installs
};

// `packageManagedVersion` empty: none is known.
Section section(const ManualUpdateCheckStateEnum &state, const QString &packageManagedVersion = QString());

// "Version 1.2 (Build 7)"; an empty version is "1.0", an empty build "1".
QString versionLine(const QString &shortVersion, const QString &build);

// Closing the window returns the manual check to idle, except while an update downloads.
bool resetsOnClose(const ManualUpdateCheckStateEnum &state);

} // namespace AboutModel
