/*
 * Shows a fixed-width window with the icon, name and version, a stack of pages for the states of
 * an update check, a link and an OK button. Clicks on the check, retry and restart controls go
 * straight to the update manager, and its signals come back to follow, which turns the manager's
 * state into a page of the stack. Texts that depend on the chosen language are set in retranslate,
 * while the others are set once during construction. The manager is held through a guarded
 * pointer, so the window may outlive it; the localization manager is held by reference and must
 * outlive the window.
 */
#include "ui/shell/AboutView.h"

#include "controls/Links.h"
#include "foundation/AppInfo.h"
#include "foundation/LocalizationManager.h"
#include "shell/QuillmoorApp.h"
#include "shell/UpdateManager.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/onboarding/OnboardingWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#ifndef QUILLMOOR_MAKER_URL
// A build can define this beforehand. The value must be a quoted string literal, because makerURL
// passes it to QStringLiteral.
#define QUILLMOOR_MAKER_URL "https://quillmoor.io"
#endif

namespace {

// Takes the window icon, else the application's image file, and returns a null pixmap when neither
// yields an icon. The result has physical pixels for the given ratio: at ratio 2 the 80 by 80 icon
// is scaled to 160 by 160.
QPixmap applicationIcon(qreal ratio)
{
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) {
        const QString path = applicationImagePath(QStringLiteral("AppIcon"));
        if (!path.isEmpty())
            icon = QIcon(path);
    }
    if (icon.isNull())
        return {};
    QPixmap pixmap = icon.pixmap(QSize(AboutView::kIconSize, AboutView::kIconSize), ratio);
    // Stretched to exactly the size, whatever the icon's own proportions.
    pixmap = pixmap.scaled(QSize(AboutView::kIconSize, AboutView::kIconSize) * ratio, Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    // Marks the pixels as high density, so that 160 of them at ratio 2 are drawn 80 wide. Without
    // this the label would treat the pixmap as twice its intended size.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QLabel *secondaryText(QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setFont(Theme::font(Theme::TextStyle::subheadline));
    // Plain text keeps characters such as < in a translation from being read as markup.
    label->setTextFormat(Qt::PlainText);
    Theme::applyTextRole(label, ThemeColor::secondaryText);
    return label;
}

QWidget *spinner(QWidget *parent)
{
    return new BusyIndicator(16, parent);
}

QLabel *symbol(QWidget *parent, const char *name, ThemeColor colour)
{
    auto *label = new QLabel(parent);
    // The symbol is as tall as a line of the subheadline font, the font secondaryText gives its
    // labels, so the two match when placed side by side in a row.
    const int size = QFontMetrics(Theme::font(Theme::TextStyle::subheadline)).height();
    label->setPixmap(
        SymbolIcons::pixmap(QString::fromLatin1(name), size, Theme::color(colour), parent->devicePixelRatioF()));
    return label;
}

// A centred row of widgets, `spacing` apart.
QWidget *row(QWidget *parent, std::initializer_list<QWidget *> items, int spacing)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget *item : items) {
        // The items are created with another parent, such as the view, and from here on belong to
        // the row, which deletes them with itself. The equal stretches at both ends keep the group
        // centred.
        item->setParent(widget);
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return widget;
}

OnboardingLinkButton *linkButton(QWidget *parent, const char *objectName, Theme::TextStyle style)
{
    auto *button = new OnboardingLinkButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFont(Theme::font(style));
    return button;
}

} // namespace

AboutView::AboutView(UpdateManager &manager, LocalizationManager &localization, QString shortVersion, QString build,
                     QWidget *parent)
    : QWidget(parent)
    , m_manager(&manager)
    , m_localization(localization)
    , m_version(new QLabel(this))
    , m_sections(new QStackedWidget(this))
    , m_maker(new QLabel(this))
    , m_ok(new QPushButton(this))
{
    setObjectName(QString::fromLatin1(WindowId::about));
    setWindowTitle(standardLocalizedString(QStringLiteral("About Quillmoor")));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(20);
    // The window takes the size its layout asks for and cannot be resized by the user. The width
    // comes out as 350: margins of 40 on each side plus the children fixed at 270 further down.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("applicationIcon"));
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setPixmap(applicationIcon(devicePixelRatioF()));
    icon->setAccessibleName(standardLocalizedString(QStringLiteral("Quillmoor")));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *name = new QLabel(standardLocalizedString(QStringLiteral("Quillmoor")), this);
    name->setObjectName(QStringLiteral("productName"));
    QFont large = Theme::systemFont(26);
    large.setBold(true);
    name->setFont(large);
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);

    auto *details = new QVBoxLayout();
    details->setSpacing(8);
    m_version->setObjectName(QStringLiteral("versionLine"));
    m_version->setFont(Theme::font(Theme::TextStyle::subheadline));
    m_version->setTextFormat(Qt::PlainText);
    m_version->setAlignment(Qt::AlignCenter);
    Theme::applyTextRole(m_version, ThemeColor::secondaryText);
    // The test is for null, not empty: an argument left at its default takes AppInfo's value,
    // while an empty but non-null string goes on to versionLine as it is.
    m_version->setText(
        standardLocalizedString(AboutModel::versionLine(shortVersion.isNull() ? AppInfo::shortVersion() : shortVersion,
                                                        build.isNull() ? AppInfo::buildVersion() : build)));
    details->addWidget(m_version);

    // The update-check section: one page per section, in Section order.
    m_checkLink = linkButton(this, "checkForUpdatesLink", Theme::TextStyle::subheadline);
    m_sections->addWidget(row(m_sections, {m_checkLink}, 0));
    m_checkingText = secondaryText(this, "checkingText");
    m_sections->addWidget(row(m_sections, {spinner(this), m_checkingText}, 6));
    m_upToDateText = secondaryText(this, "upToDateText");
    m_sections->addWidget(
        row(m_sections, {symbol(this, "checkmark.circle.fill", ThemeColor::green), m_upToDateText}, 6));
    m_downloadingText = secondaryText(this, "downloadingText");
    m_sections->addWidget(row(m_sections, {spinner(this), m_downloadingText}, 6));
    m_restartButton = new QPushButton(this);
    m_restartButton->setObjectName(QStringLiteral("restartForNewVersionButton"));
    m_restartButton->setAutoDefault(false);
    m_restartButton->setFont(Theme::font(Theme::TextStyle::subheadline));
    Theme::styleButton(m_restartButton, Theme::ButtonRole::prominent);
    // This call derives the font from the one the button has after styling, so it has to stay
    // behind styleButton.
    m_restartButton->setFont(Theme::font(Theme::TextStyle::headline, m_restartButton->font()));
    m_sections->addWidget(row(m_sections, {m_restartButton}, 0));
    {
        // The failure page is the one with two rows, the message with its symbol and the retry
        // link beneath, so it is stacked by hand instead of being a single row.
        auto *failed = new QWidget(m_sections);
        auto *stack = new QVBoxLayout(failed);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        m_failedText = secondaryText(this, "updateCheckFailedText");
        stack->addWidget(
            row(failed, {symbol(this, "exclamationmark.triangle.fill", ThemeColor::orange), m_failedText}, 6));
        m_tryAgainLink = linkButton(this, "tryAgainLink", Theme::TextStyle::caption);
        stack->addWidget(row(failed, {m_tryAgainLink}, 0));
        m_sections->addWidget(failed);
    }
    m_packageManagedText = secondaryText(this, "packageManagedText");
    m_packageManagedText->setWordWrap(true);
    m_packageManagedText->setAlignment(Qt::AlignCenter);
    // The sentence wraps, so it gets a definite line width: 350 minus the two margins of 40 leaves
    // 270, the same width as the stack around it.
    m_packageManagedText->setFixedWidth(kWidth - 80);
    m_sections->addWidget(row(m_sections, {m_packageManagedText}, 0));
    details->addWidget(m_sections);

    auto *createdBy = new QLabel(standardLocalizedString(QStringLiteral("Created by")), this);
    createdBy->setTextFormat(Qt::PlainText);
    Theme::applyTextRole(createdBy, ThemeColor::secondaryText);
    m_maker->setObjectName(QStringLiteral("makerLink"));
    m_maker->setTextFormat(Qt::RichText);
    m_maker->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, QLabel reports a click through linkActivated and leaves the opening to the
    // handler connected below. With it on, the label would open the address itself and not emit
    // the signal.
    m_maker->setOpenExternalLinks(false);
    {
        QPalette palette = m_maker->palette();
        // Rich text in a label draws its links in the palette's Link colour, so the accent is set
        // there and not as a text colour.
        palette.setColor(QPalette::Link, Theme::color(ThemeColor::accent, palette));
        m_maker->setPalette(palette);
    }
    // Both parts are escaped because they are pasted into markup: a quote in the address would
    // otherwise end the href attribute early, and an & or < in the name would be read as HTML.
    m_maker->setText(QStringLiteral("<a href=\"") + makerURL().toHtmlEscaped() + QStringLiteral("\">")
                     + standardLocalizedString(QStringLiteral("Quillmoor")).toHtmlEscaped() + QStringLiteral("</a>"));
    connect(m_maker, &QLabel::linkActivated, this, [](const QString &href) { openExternalLink(href); });
    details->addWidget(row(this, {createdBy, m_maker}, 4));
    column->addLayout(details);

    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setText(standardLocalizedString(QStringLiteral("OK")));
    m_ok->setDefault(true);
    m_ok->setMinimumWidth(80);
    Theme::styleButton(m_ok, Theme::ButtonRole::prominent);
    m_ok->setFont(Theme::font(Theme::TextStyle::headline, m_ok->font()));
    column->addWidget(m_ok, 0, Qt::AlignHCenter);
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);
    // Return is the OK button's key, as in a dialog.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // Qt has separate codes for the main Return key and the keypad's Enter, so each gets its
        // own shortcut. Both go through click() and so close the window by the same path as the
        // mouse.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, m_ok, &QPushButton::click);
    }

    // The padded stack sits in a frame exactly this wide.
    for (QWidget *child :
         {static_cast<QWidget *>(name), static_cast<QWidget *>(m_version), static_cast<QWidget *>(m_sections)})
        child->setFixedWidth(kWidth - 80);

    // The click handlers keep their own guarded copy, so a click after the manager has been
    // destroyed does nothing.
    QPointer<UpdateManager> target = m_manager;
    auto check = [target] {
        if (target)
            target->checkForUpdatesManually();
    };
    connect(m_checkLink, &QAbstractButton::clicked, this, check);
    connect(m_tryAgainLink, &QAbstractButton::clicked, this, check);
    connect(m_restartButton, &QPushButton::clicked, this, [target] {
        if (target)
            target->handleRestartNow();
    });
    if (m_manager) {
        connect(m_manager, &UpdateManager::manualCheckStateChanged, this, &AboutView::follow);
        // The version matters twice: it is written into the package-manager sentence and it takes
        // part in choosing the page, so both are brought up to date.
        connect(m_manager, &UpdateManager::packageManagedVersionChanged, this, [this] {
            retranslate();
            follow();
        });
    }
    connect(&m_localization, &LocalizationManager::changed, this, &AboutView::retranslate);
    // These two calls give the first state. The section labels and buttons are created without
    // text, and the stack needs its page chosen even if the manager never signals.
    retranslate();
    follow();
}

AboutView::~AboutView() = default;

QString AboutView::makerURL()
{
    return QStringLiteral(QUILLMOOR_MAKER_URL);
}

QWidget *AboutView::sectionWidget() const
{
    return m_sections->currentWidget();
}

QString AboutView::versionText() const
{
    return m_version->text();
}

QString AboutView::text(const char *key) const
{
    return m_localization.localizedString(QString::fromLatin1(key));
}

void AboutView::retranslate()
{
    m_checkLink->setText(text("about.check_for_updates"));
    // Asks the layout to query the link's size again, since the new language's text may be longer
    // or shorter.
    m_checkLink->updateGeometry();
    m_checkingText->setText(text("about.checking_for_updates"));
    m_upToDateText->setText(text("about.software_up_to_date"));
    m_downloadingText->setText(text("about.downloading_update"));
    m_restartButton->setText(text("about.restart_for_new_version"));
    m_failedText->setText(text("about.update_check_failed"));
    m_tryAgainLink->setText(text("about.try_again"));
    m_tryAgainLink->updateGeometry();
    // The version is filled in after translation, so each language can place {version} where its
    // grammar needs it; with version 2.1 the placeholder becomes 2.1. When the manager is gone, an
    // empty string takes its place.
    m_packageManagedText->setText(m_localization.fillPlaceholders(
        text("about.update_available_package_manager"),
        {{QStringLiteral("{version}"), m_manager ? m_manager->packageManagedVersion() : QString()}}));
}

void AboutView::follow()
{
    // Once the manager is gone, the last page and the last value of m_section stay as they are.
    if (!m_manager)
        return;
    m_section = AboutModel::section(m_manager->manualCheckState(), m_manager->packageManagedVersion());
    // The section's number is used directly as a page index, so the order of the addWidget calls
    // in the constructor has to match the enum. A page added out of place would show the wrong
    // content without any error.
    m_sections->setCurrentIndex(int(m_section));
}

void AboutView::closeEvent(QCloseEvent *event)
{
    // The base class handles the event first because its verdict is needed: if the close is
    // refused, the window stays and the check's state must stay with it. After an accepted close,
    // the state is reset only where resetsOnClose says so.
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_manager && AboutModel::resetsOnClose(m_manager->manualCheckState()))
        m_manager->resetManualCheckState();
}
