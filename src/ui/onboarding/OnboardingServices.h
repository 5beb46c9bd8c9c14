#pragma once

// The collaborators of the onboarding wizard and its pages. The settings
// manager and the localization are always given (the application's services,
// or a test's own); without a scanner or revealer the real folder scan and the
// desktop's file manager answer.

#include <memory>

class FolderRevealer;
class LocalizationManager;
class OutputFolderUtilsProtocol;
class SettingsManager;

struct OnboardingServices
{
    SettingsManager *settingsManager = nullptr;
    LocalizationManager *localization = nullptr;
    // Lists the sorted folder's subfolders on page 3.
    std::shared_ptr<const OutputFolderUtilsProtocol> folderScanner;
    // Shows the sorted folder when page 3's link asks for it.
    std::shared_ptr<FolderRevealer> folderRevealer;

    SettingsManager &settings() const;
    LocalizationManager &texts() const;
};
