/*
 * Works out, without painting, where the welcome picture lands in its column and, from a picture
 * rectangle, where the bubble's text goes and how large it is.
 */
#include "onboarding/OnboardingIllustrationLayout.h"

#include <algorithm>

namespace OnboardingIllustration {

QRectF drawnRect(const QRectF &column, const QSizeF &pictureSize)
{
    if (column.width() <= 0 || column.height() <= 0 || pictureSize.isEmpty())
        return {};
    // For a 322 x 400 column and the 1610 x 1509 picture, the fit is min(0.2, 0.265) = 0.2. That
    // gives 322 x 301.8, grown to 386.4 x 362.16, so 32.2 reaches out on each side.
    const qreal fit = std::min(column.width() / pictureSize.width(), column.height() / pictureSize.height());
    const QSizeF fitted = pictureSize * fit;
    const QSizeF grown = fitted * kScale;
    const qreal centreX = column.center().x();
    return QRectF(centreX - grown.width() / 2, column.bottom() - grown.height(), grown.width(), grown.height());
}

SpeechBubble speechBubble(const QRectF &picture)
{
    const qreal w = picture.width();
    const qreal h = picture.height();
    const QSizeF box(kTextBoxWidth * w, kTextBoxHeight * h);
    const QPointF centre(picture.left() + kTextBoxCentreX * w, picture.top() + kTextBoxCentreY * h);
    return {QRectF(centre - QPointF(box.width() / 2, box.height() / 2), box), kFontSize * w};
}

} // namespace OnboardingIllustration
