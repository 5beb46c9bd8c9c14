#pragma once

// The welcome page: a greeting, the picture of the agent looking over a creator's
// shoulder with the speech bubble's text printed into it, and two short texts
// about talking to the agent. The picture grows beyond its column (up and
// sideways), so the page paints it itself over the column's place.

#include "onboarding/OnboardingIllustrationLayout.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <optional>

class LocalizationManager;

class OnboardingPage1View : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingPage1View(LocalizationManager &localization, QWidget *parent = nullptr);

    // Whether the picture was found and loaded (else a grey placeholder shows).
    bool hasIllustration() const { return !m_image.isNull(); }
    // Where the picture (or its placeholder) is drawn, in page coordinates.
    QRectF illustrationRect() const;
    // The bubble's text box and font size; nothing without the picture.
    std::optional<OnboardingIllustration::SpeechBubble> speechBubble() const;
    // The font the bubble's text is drawn in.
    QFont bubbleFont() const;
    QString bubbleText() const;
    // The place the picture is painted over: to assistive technology, the
    // picture, with the bubble's words as its description.
    QWidget *illustration() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void describeIllustration();
    QRectF columnRect() const;
    const QPixmap &scaledPicture(const QSize &size);

    LocalizationManager *m_localization;
    QWidget *m_column;
    QImage m_image;
    QPixmap m_scaled;
};
