#pragma once

// Where the welcome page draws its picture and the speech bubble's text. The
// picture is fitted into its column (aspect kept, at the column's bottom,
// centred across), then grown by 1.2 about its bottom centre, so it reaches
// up and sideways beyond the column while its bottom edge stays put. The
// bubble's text box and font are fractions of the picture's drawn size, so
// the text stays inside the bubble printed in the picture at every size.

#include <QRectF>
#include <QSizeF>

namespace OnboardingIllustration {

inline constexpr const char *kResourceName = "agent_looking_over_creators_shoulder_1610x1509";
inline constexpr const char *kResourceExtension = "png";
// The picture's pixel size; without the picture, a placeholder of its proportions.
inline constexpr QSizeF kNaturalSize{1610, 1509};
inline constexpr qreal kScale = 1.2;

// The bubble's text box in fractions of the drawn picture: 546 x 1131 of its
// pixels, centred at about pixel (1299, 625.5).
inline constexpr qreal kTextBoxWidth = 0.3391304347826087;
inline constexpr qreal kTextBoxHeight = 0.7495029821073559;
inline constexpr qreal kTextBoxCentreX = 0.806832298136646;
inline constexpr qreal kTextBoxCentreY = 0.41451292246520877;
// The text's size, in fractions of the drawn width.
inline constexpr qreal kFontSize = 0.055;

// The picture (or its placeholder) as drawn for a column: fitted, at the
// bottom, then scaled about its bottom centre. An empty column gives an empty rect.
QRectF drawnRect(const QRectF &column, const QSizeF &pictureSize = kNaturalSize);

struct SpeechBubble
{
    QRectF textBox;
    // In device-independent pixels.
    qreal fontSize = 0;
};

// The bubble's text box and font over a picture drawn in `picture`.
SpeechBubble speechBubble(const QRectF &picture);

} // namespace OnboardingIllustration
