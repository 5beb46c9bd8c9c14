/*
 * Lays out the welcome page around an empty child widget and paints the picture over that widget's
 * place. illustrationRect turns the child's geometry into the picture's rectangle, and
 * speechBubble derives the text box and font size from that rectangle, so a resize moves picture
 * and words together. Without a loaded image the same path gives a grey placeholder and no bubble.
 */
#include "ui/onboarding/OnboardingPage1View.h"

#include "foundation/BundleResources.h"
#include "foundation/LocalizationManager.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kGreetingBelow = 16;
constexpr int kColumnSpacing = 24;
constexpr int kPictureLeft = 30;
constexpr int kTextLeft = 36;
constexpr int kTextRight = 24;
constexpr int kTextSpacing = 24;

const QString kIllustrationName = QStringLiteral("onboardingIllustration");

// The place the picture is painted over, as assistive technology sees it: a
// picture, named and described by the page.
class IllustrationAccessible final : public QAccessibleWidget
{
public:
    explicit IllustrationAccessible(QWidget *spot) : QAccessibleWidget(spot, QAccessible::Graphic) {}
};

// An installed factory is asked about objects of the whole application, so it answers only for a
// child with this name inside an OnboardingPage1View; null leaves the others to Qt's other
// factories.
QAccessibleInterface *illustrationAccessible(const QString &, QObject *object)
{
    auto *spot = qobject_cast<QWidget *>(object);
    if (spot && spot->objectName() == kIllustrationName && qobject_cast<OnboardingPage1View *>(spot->parentWidget()))
        return new IllustrationAccessible(spot);
    return nullptr;
}

} // namespace

OnboardingPage1View::OnboardingPage1View(LocalizationManager &localization, QWidget *parent)
    : QWidget(parent)
    , m_localization(&localization)
    , m_column(new QWidget(this))
{
    setObjectName(QStringLiteral("onboardingPage1"));
    // A static local is initialised once, however many pages are made. The factory and the object
    // name come before describeIllustration, since Qt may ask for the interface when the
    // accessible texts are set and then keeps the one it got.
    static const bool accessible = [] {
        QAccessible::installFactory(illustrationAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    m_column->setObjectName(kIllustrationName);
    const QString path = bundleResourcePath(QString::fromLatin1(OnboardingIllustration::kResourceName),
                                            QString::fromLatin1(OnboardingIllustration::kResourceExtension));
    // With no path or a failed load m_image stays null, and hasIllustration then selects the
    // placeholder.
    if (!path.isEmpty())
        m_image.load(path);
    // The bubble's text follows the language; the picture is repainted then.
    connect(m_localization, &LocalizationManager::changed, this, qOverload<>(&QWidget::update));
    connect(m_localization, &LocalizationManager::changed, this, &OnboardingPage1View::describeIllustration);
    describeIllustration();

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *greeting = new QVBoxLayout;
    greeting->setContentsMargins(Onboarding::kPagePadding, Onboarding::kPagePadding, Onboarding::kPagePadding,
                                 kGreetingBelow);
    greeting->addWidget(Onboarding::pageText(QStringLiteral("onboarding.page1.welcome"), m_localization, this));
    page->addLayout(greeting);

    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(Onboarding::kPagePadding, 0, 0, 0);
    columns->setSpacing(kColumnSpacing);

    // The picture's column: an empty place the page paints over.
    auto *pictureColumn = new QHBoxLayout;
    pictureColumn->setContentsMargins(kPictureLeft, 0, 0, 0);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_column->setMinimumSize(1, 1);
    pictureColumn->addWidget(m_column);
    columns->addLayout(pictureColumn, 1);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(kTextLeft, 0, kTextRight, 0);
    texts->setSpacing(kTextSpacing);
    texts->addWidget(Onboarding::pageText(QStringLiteral("onboarding.page1.imagine_zuli"), m_localization, this));
    texts->addWidget(Onboarding::pageText(QStringLiteral("onboarding.page1.dont_forget"), m_localization, this));
    texts->addStretch(1);
    columns->addLayout(texts, 1);

    page->addLayout(columns, 1);
}

void OnboardingPage1View::describeIllustration()
{
    // What the picture shows, under the agent's name of the current language,
    // and the words in its bubble (none without the picture).
    m_column->setAccessibleName(
        m_localization->fillPlaceholders(QStringLiteral("{agent-name} looking over a creator's shoulder")));
    m_column->setAccessibleDescription(hasIllustration() ? bubbleText() : QString());
}

QRectF OnboardingPage1View::columnRect() const
{
    // m_column is a direct child of the page, so its geometry is already in the page's
    // coordinates.
    return QRectF(m_column->geometry());
}

QRectF OnboardingPage1View::illustrationRect() const
{
    const QRectF column = columnRect();
    if (!hasIllustration()) {
        // The placeholder is only fitted: it does not grow like the picture.
        const QRectF grown = OnboardingIllustration::drawnRect(column);
        // Dividing by kScale takes the growth out again; the result is centred in the column and
        // stands on its bottom edge. In a column from x 60 to 360 with its bottom at 400, a fitted
        // size of 200 by 150 lands at x 110, y 250.
        const QSizeF fitted = grown.size() / OnboardingIllustration::kScale;
        return QRectF(column.center().x() - fitted.width() / 2, column.bottom() - fitted.height(), fitted.width(),
                      fitted.height());
    }
    return OnboardingIllustration::drawnRect(column, QSizeF(m_image.size()));
}

std::optional<OnboardingIllustration::SpeechBubble> OnboardingPage1View::speechBubble() const
{
    if (!hasIllustration())
        return std::nullopt;
    return OnboardingIllustration::speechBubble(illustrationRect());
}

QString OnboardingPage1View::bubbleText() const
{
    return m_localization->localizedString(QStringLiteral("onboarding.page1.speech_bubble"));
}

QFont OnboardingPage1View::bubbleFont() const
{
    QFont bubble = font();
    bubble.setItalic(true);
    // The layout's size is in pixels and QFont wants points: 16 pixels at 96 dots per inch are 16
    // * 72 / 96 = 12 points. A size of 0 is left out because a point size must be positive.
    if (const auto layout = speechBubble(); layout && layout->fontSize > 0)
        bubble.setPointSizeF(layout->fontSize * 72.0 / logicalDpiY());
    return bubble;
}

const QPixmap &OnboardingPage1View::scaledPicture(const QSize &size)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size * ratio;
    // Smooth scaling is slow, so the result is kept until the size in device pixels changes: 200
    // by 100 at a ratio of 1.5 is stored as 300 by 150. The ratio set on the pixmap makes it draw
    // at 200 by 100 again.
    if (m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    return m_scaled;
}

void OnboardingPage1View::paintEvent(QPaintEvent *)
{
    const QRectF picture = illustrationRect();
    if (picture.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!hasIllustration()) {
        QColor grey = Theme::color(ThemeColor::gray, palette());
        grey.setAlphaF(0.2f);
        painter.fillRect(picture, grey);
        return;
    }
    // Rounds outwards to whole pixels: an edge pair of 10.4 and 109.6 becomes 10 and 110.
    const QRect target = picture.toAlignedRect();
    painter.drawPixmap(target.topLeft(), scaledPicture(target.size()));

    // Has a value here, as the placeholder branch above has already returned.
    const auto bubble = speechBubble();
    painter.setFont(bubbleFont());
    painter.setPen(Qt::black);
    painter.drawText(bubble->textBox, Qt::AlignCenter | Qt::TextWordWrap, bubbleText());
}
