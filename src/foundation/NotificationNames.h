#pragma once

// Names of the default notification centre's notifications that the
// application posts and observes (all posted without an object).
namespace NotificationName {

inline constexpr const char *settingsReset = "settingsReset";
inline constexpr const char *openSettings = "openSettings";
inline constexpr const char *organizeFolder = "organizeFolder";
inline constexpr const char *organizeFolders = "organizeFolders";
inline constexpr const char *organizeFile = "organizeFile";
inline constexpr const char *organizeFiles = "organizeFiles";
inline constexpr const char *organizeFilesAndFolders = "organizeFilesAndFolders";
inline constexpr const char *showLogin = "showLogin";
inline constexpr const char *showOnboarding = "showOnboarding";
inline constexpr const char *processingStateChanged = "processingStateChanged";
inline constexpr const char *videoQueueChanged = "videoQueueChanged";

} // namespace NotificationName
