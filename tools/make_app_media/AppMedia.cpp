#include "AppMedia.h"

const QList<AppMediaAsset> &appMediaAssets()
{
    static const QList<AppMediaAsset> assets = {
        {"agent_looking_over_creators_shoulder_1610x1509.png", &makeOnboardingIllustration},
    };
    return assets;
}
