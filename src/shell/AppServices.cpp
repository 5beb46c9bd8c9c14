/*
 * Gathers references to services that already have an owner: the queue-side ones come from the
 * engine, the authentication manager from the application object and the others from process-wide
 * accessors. The result owns none of them.
 */
#include "shell/AppServices.h"

#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/DesktopServices.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/QAManager.h"
#include "foundation/StatusBarManager.h"
#include "foundation/UserPrompts.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "queue/AppEngine.h"
#include "queue/IntakeNotice.h"
#include "shell/QuillmoorApp.h"
#include "shell/UpdateManager.h"

AppServices applicationServices(AppEngine &engine, QuillmoorApp &app)
{
    // Each member is a reference, so the engine and the application must outlive every copy of
    // this struct. The designated initializers have to keep the declaration order of AppServices,
    // and a reference member left out here does not compile.
    return AppServices{
        .settings = engine.settingsManager(),
        .localization = LocalizationManager::shared(),
        .queue = engine.queue(),
        .sortedFiles = engine.sortedFiles(),
        .thumbnails = engine.thumbnails(),
        .processing = ProcessingStateManager::shared(),
        .auth = app.authManager(),
        .client = QuillmoorAPIClient::shared(),
        .updates = UpdateManager::shared(),
        .statusBar = StatusBarManager::shared(),
        .intakeNotice = IntakeNotice::shared(),
        .audio = PlayVoicenoteAudioManager::shared(),
        .testers = QAManager::shared(),
        .center = NotificationCenter::defaultCenter(),
        .windows = AppWindows::shared(),
        .prompts = UserPrompts::shared(),
        .logs = LogActor::shared(),
    };
}
