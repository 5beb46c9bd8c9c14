/*
 * Shows one tutorial clip with rounded corners and a state icon, and lets a click start or stop
 * it. Coming on screen tells the controller and starts an asynchronous load in the view model;
 * when that reports a player, showPlayer connects it to the video sink and hands it to the
 * controller. Frames from the sink are kept as an image that paintEvent draws. Leaving the screen,
 * by hiding or by destruction, tells the controller so. The m_onScreen flag pairs each arrival
 * with one departure and must be set before loading starts.
 */
#include "ui/help/VideoPlayerView.h"

#include "foundation/Async.h"
#include "ui/controls/PressableAccessible.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/SymbolIcons.h"

#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>
#include <QVideoSink>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace {

void pressPlayer(VideoPlayerView *player)
{
    // The same toggle as a mouse click, without the test for a position inside the frame.
    player->controller()->togglePlayback();
}

} // namespace

VideoPlayerView::VideoPlayerView(QString videoName, std::optional<QString> audioLocale,
                                 VideoPlaybackManager *playbackManager, QWidget *parent)
    : QWidget(parent)
    , m_videoName(std::move(videoName))
    , m_audioLocale(std::move(audioLocale))
    , m_viewModel(new VideoPlayerViewModel(this))
    , m_controller(new VideoPlayerController(m_videoName, playbackManager, this))
    , m_sink(new QVideoSink(this))
{
    // To assistive technology a button whose press starts or stops the clip, as a click does.
    installPressableAccessible<VideoPlayerView, &pressPlayer>();
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Tutorial video"));
    setAccessibleDescription(m_videoName);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumHeight(kMaximumHeight);

    connect(&m_spinner, &SpinnerClock::advanced, this, qOverload<>(&QWidget::update));
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        const QImage picture = frame.toImage();
        // A frame that cannot be converted is skipped, and the last good picture stays on screen.
        if (picture.isNull())
            return;
        m_picture = picture;
        update();
    });
    connect(m_controller, &VideoPlayerController::stateChanged, this, qOverload<>(&QWidget::update));
    connect(m_viewModel, &VideoPlayerViewModel::playerChanged, this, &VideoPlayerView::showPlayer);
    m_controller->setOnCleanup([this] { m_viewModel->cleanup(); });
}

VideoPlayerView::~VideoPlayerView()
{
    // A widget destroyed while shown no longer gets its own hideEvent, so the departure is
    // reported here. After a normal hide the flag is already false and nothing is reported twice.
    if (m_onScreen) {
        m_controller->disappear();
        m_controller->pictureLeft();
    }
}

void VideoPlayerView::setOnPlaybackStarted(std::function<void()> callback)
{
    m_controller->setOnPlaybackStarted(std::move(callback));
}

void VideoPlayerView::setOnPlaybackStopped(std::function<void()> callback)
{
    m_controller->setOnPlaybackStopped(std::move(callback));
}

QRectF VideoPlayerView::frameRect() const
{
    // The largest area of the clip's proportions that fits, centred. Painting, the icon and the
    // click test all go by it, so the free strips beside it do not react to clicks.
    const QSizeF frame = QSizeF(kAspectRatio, 1.0).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - frame.width()) / 2.0, (height() - frame.height()) / 2.0), frame);
}

QRectF VideoPlayerView::iconRect() const
{
    const QRectF frame = frameRect();
    return QRectF(frame.center().x() - kIconSize / 2.0, frame.bottom() - kIconBottomPadding - kIconSize, kIconSize,
                  kIconSize);
}

int VideoPlayerView::heightForWidth(int width) const
{
    // Beyond the width at which the cap is reached the height stops growing, and frameRect leaves
    // free strips at both sides.
    return std::min(kMaximumHeight, int(std::lround(width / kAspectRatio)));
}

QSize VideoPlayerView::sizeHint() const
{
    return QSize(int(std::lround(kMaximumHeight * kAspectRatio)), kMaximumHeight);
}

QSize VideoPlayerView::minimumSizeHint() const
{
    return QSize(160, 90);
}

void VideoPlayerView::showPlayer()
{
    QMediaPlayer *player = m_viewModel->player();
    // Comes before the null check, so the spinner is also brought up to date when there is no
    // player.
    updateSpinner();
    if (!player)
        return;
    player->setVideoSink(m_sink);
    // A load can finish after the view has been hidden. The player then just gets its sink, and
    // the next showEvent hands it to the controller.
    if (m_onScreen)
        m_controller->pictureAppeared(std::make_unique<QMediaClipPlayer>(player));
    update();
}

void VideoPlayerView::updateSpinner()
{
    // The clock runs while its ticks can be seen; each tick repaints the whole widget.
    m_spinner.setRunning(m_onScreen && isLoading());
}

void VideoPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = frameRect();
    QPainterPath rounded;
    rounded.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    // Set before anything is drawn, so the picture, the spinner and the icon are all kept within
    // the rounded corners.
    painter.setClipPath(rounded);
    painter.fillRect(frame, Qt::black);
    // Loading is tested first because m_picture may still hold a frame from an earlier showing.
    if (isLoading()) {
        Spinner::paint(painter, frame.center(), Spinner::kDiameter, Qt::white, m_spinner.phase());
    } else if (!m_picture.isNull()) {
        const QSizeF fitted = QSizeF(m_picture.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center() - QPointF(fitted.width() / 2.0, fitted.height() / 2.0), fitted);
        painter.drawImage(target, m_picture);
    }

    // The state icon: white, over a soft shadow 2 points down.
    const QRectF icon = iconRect();
    const qreal ratio = devicePixelRatioF();
    const QString symbol = m_controller->stateSymbol();
    // The shadow image is larger than the icon by the blur's margin on each side, hence the step
    // back by the radius; the 2 is the downward shift.
    painter.drawImage(icon.topLeft() + QPointF(-kShadowRadius, -kShadowRadius + 2), iconShadow(symbol, ratio));
    painter.drawPixmap(icon.toRect(), SymbolIcons::pixmap(symbol, kIconSize, Qt::white, ratio));
}

QImage VideoPlayerView::iconShadow(const QString &symbol, qreal ratio)
{
    // Building the shadow costs three blur passes in both directions, so it is reused until the
    // symbol or the screen's pixel ratio changes.
    if (m_shadowSymbol == symbol && m_shadow.devicePixelRatio() == ratio)
        return m_shadow;
    // The symbol in black at 30 %, blurred by three box passes (close to a
    // Gaussian of the shadow's radius).
    const int pad = int(std::ceil(kShadowRadius * ratio));
    // Measured in device pixels, with a margin on all sides for the blur to spread into.
    const int side = int(std::ceil(kIconSize * ratio)) + 2 * pad;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.drawPixmap(pad, pad, SymbolIcons::pixmap(symbol, kIconSize, QColor(0, 0, 0, 77), ratio));
    }
    // Three passes reach three times this radius. With a shadow radius of 6 device pixels each box
    // has radius 2 and covers 5 pixels, and together they reach 6. At least 1, or the passes would
    // blur nothing.
    const int radius = std::max(1, int(std::lround(kShadowRadius * ratio / 3.0)));
    for (int pass = 0; pass < 3; ++pass) {
        for (const bool horizontal : {true, false}) {
            // Each direction reads from a copy; reading the image being written would mix in
            // pixels that are already blurred.
            const QImage source = image.copy();
            for (int y = 0; y < side; ++y) {
                auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < side; ++x) {
                    int alpha = 0;
                    for (int k = -radius; k <= radius; ++k) {
                        // Beyond the edge the border pixel is repeated, so the sum has 2 * radius
                        // + 1 terms everywhere and the fixed divisor holds.
                        const int sx = horizontal ? std::clamp(x + k, 0, side - 1) : x;
                        const int sy = horizontal ? y : std::clamp(y + k, 0, side - 1);
                        alpha += qAlpha(reinterpret_cast<const QRgb *>(source.constScanLine(sy))[sx]);
                    }
                    // The shadow is black, so alpha is all that needs averaging, and zero colour
                    // channels are valid premultiplied values for any alpha.
                    out[x] = qRgba(0, 0, 0, alpha / (2 * radius + 1));
                }
            }
        }
    }
    // From here on the image measures side / ratio points, which gives it the right size in the
    // widget's coordinates.
    image.setDevicePixelRatio(ratio);
    m_shadowSymbol = symbol;
    m_shadow = image;
    return m_shadow;
}

void VideoPlayerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_onScreen)
        return;
    // Set before the calls below, because updateSpinner and showPlayer read it and the load may
    // report a player.
    m_onScreen = true;
    m_controller->appear();
    updateSpinner();
    // A player kept from an earlier showing is handed over at once; a new one from the load below
    // arrives through showPlayer.
    if (m_viewModel->player())
        m_controller->pictureAppeared(std::make_unique<QMediaClipPlayer>(m_viewModel->player()));
    // Loaded anew each time it comes on screen.
    fireAndForget(m_viewModel->loadVideo(m_videoName, m_audioLocale), QStringLiteral("Load a tutorial clip"));
}

void VideoPlayerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_onScreen)
        return;
    // Cleared first, so updateSpinner stops the clock and a load that finishes later does not hand
    // its player to the controller.
    m_onScreen = false;
    m_controller->disappear();
    m_controller->pictureLeft();
    updateSpinner();
}

void VideoPlayerView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Remembers whether a left press began inside the frame. The release must also fall inside it,
    // so dragging out before letting go cancels the click.
    m_pressed = event->button() == Qt::LeftButton && frameRect().contains(event->position());
}

void VideoPlayerView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool click = m_pressed && event->button() == Qt::LeftButton && frameRect().contains(event->position());
    m_pressed = false;
    if (click)
        m_controller->togglePlayback();
}

void VideoPlayerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click of a double click is one more click.
    mousePressEvent(event);
}

void VideoPlayerView::keyPressEvent(QKeyEvent *event)
{
    // Accepted without any action, so the key does not travel on to the parent widgets.
    event->accept();
}

void VideoPlayerView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void VideoPlayerView::wheelEvent(QWheelEvent *event)
{
    // Accepting ends the event here, so turning the wheel over the clip does not scroll the help
    // around it.
    event->accept();
}
