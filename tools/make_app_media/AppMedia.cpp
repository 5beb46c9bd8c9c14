/*
 * Ties the name of each generated media file to the function that makes it, in one table handed
 * out by reference. Row order carries a dependency: a narration length function opens the finished
 * .wav by its final name in the folder of its own output, so that .wav must be in place before the
 * .json row is made.
 */
#include "AppMedia.h"

const QList<AppMediaAsset> &appMediaAssets()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<AppMediaAsset> assets = {
        {"agent_looking_over_creators_shoulder_1610x1509.png", &makeOnboardingIllustration},
        // The help tutorial. A narration's length is measured from the
        // narration, which therefore comes first.
        {"clip-of-venue.mp4", &makeClipOfVenue},
        {"clip-of-drink.mp4", &makeClipOfDrink},
        {"clip-of-dancing.mp4", &makeClipOfDancing},
        {"clip-of-city.mp4", &makeClipOfCity},
        {"clip-of-venue - en-US.wav", &makeNarrationOfVenue},
        {"clip-of-drink - en-US.wav", &makeNarrationOfDrink},
        {"clip-of-dancing - en-US.wav", &makeNarrationOfDancing},
        {"clip-of-city - en-US.wav", &makeNarrationOfCity},
        {"en-US - clip-of-venue.json", &makeNarrationLengthOfVenue},
        {"en-US - clip-of-drink.json", &makeNarrationLengthOfDrink},
        {"en-US - clip-of-dancing.json", &makeNarrationLengthOfDancing},
        {"en-US - clip-of-city.json", &makeNarrationLengthOfCity},
        {"background-music - clip-of-venue.wav", &makeMusicOfVenue},
        {"background-music - clip-of-drink.wav", &makeMusicOfDrink},
        {"background-music - clip-of-dancing.wav", &makeMusicOfDancing},
        {"background-music - clip-of-city.wav", &makeMusicOfCity},
        {"background-music - clip-of-drag-and-drop-to-quillmoor.wav", &makeMusicOfDragAndDrop},
        {"lady-with-clapperboard.gif", &makeClapperboardAnimation},
    };
    return assets;
}
