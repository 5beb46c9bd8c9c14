#pragma once

// One video file shown as its poster, fitted into 300 × 300, that runs once
// through the clip while the pointer rests on it; a gray 300 × 300 square
// with a spinner until the poster is there. The rules live in
// HoverScrubModel; this widget forwards its events (a real show and hide,
// enter and leave) and draws what the model shows.

#include "controls/HoverScrubModel.h"
#include "ui/controls/Spinner.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

class HoverScrubThumbnail : public QWidget
{
    Q_OBJECT
public:
    explicit HoverScrubThumbnail(const QUrl &url, QWidget *parent = nullptr);
    HoverScrubThumbnail(const QUrl &url, HoverScrubServices services, QWidget *parent = nullptr);
    ~HoverScrubThumbnail() override;

    HoverScrubModel *model() const { return m_model; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the image is drawn in a widget of `widgetSize`: fitted into the
    // smaller of that size and 300 × 300, centred.
    static QRectF imageRect(QSize imageSize, QSize widgetSize);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateSpinner();

    HoverScrubModel *m_model;
    SpinnerClock m_spinner;
    bool m_appeared = false;
};
