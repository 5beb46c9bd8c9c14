#pragma once

// One tutorial clip inline: a 16:9 black frame with rounded corners showing
// the clip's picture, with the state icon (play, stop, replay) over it and a
// spinner while the clip loads. A click anywhere starts or stops it; keys and
// the wheel are taken and do nothing; there are no player controls. To
// assistive technology it is a button whose press is that click. The rules
// are VideoPlayerController's; the clip is loaded by VideoPlayerViewModel.

#include "controls/VideoPlayerViewModel.h"
#include "help/VideoPlayerController.h"
#include "ui/controls/Spinner.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QVideoSink;
class VideoPlaybackManager;

class VideoPlayerView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaximumHeight = 400;
    static constexpr double kAspectRatio = 16.0 / 9.0;
    static constexpr qreal kCornerRadius = 8;
    static constexpr int kIconSize = 50;
    static constexpr int kIconBottomPadding = 20;
    static constexpr qreal kShadowRadius = 4;

    VideoPlayerView(QString videoName, std::optional<QString> audioLocale, VideoPlaybackManager *playbackManager,
                    QWidget *parent = nullptr);
    ~VideoPlayerView() override;

    VideoPlayerController *controller() const { return m_controller; }
    VideoPlayerViewModel *viewModel() const { return m_viewModel; }

    void setOnPlaybackStarted(std::function<void()> callback);
    void setOnPlaybackStopped(std::function<void()> callback);

    // The black frame inside the widget: the largest 16:9 rectangle that fits, centred.
    QRectF frameRect() const;
    // Where the state icon is drawn.
    QRectF iconRect() const;
    // The last picture of the clip received.
    QImage currentPicture() const { return m_picture; }
    bool isLoading() const { return m_viewModel->player() == nullptr; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void showPlayer();
    void updateSpinner();
    QImage iconShadow(const QString &symbol, qreal ratio);

    QString m_videoName;
    std::optional<QString> m_audioLocale;
    VideoPlayerViewModel *m_viewModel;
    VideoPlayerController *m_controller;
    QVideoSink *m_sink;
    QImage m_picture;
    SpinnerClock m_spinner;
    QString m_shadowSymbol;
    QImage m_shadow;
    bool m_onScreen = false;
    bool m_pressed = false;
};
