/*
 * Shows the tutorial in a fixed-size sheet, under a header with a close button. rebuildContent()
 * fills the scroll area with a loading view while the manager has no settings, and with the
 * tutorial once it has them; it runs at construction and on each change of the current settings. A
 * new language or sorted folder only rewrites the text of the tutorial already shown. Settings
 * links in the text open a second sheet over this one, built afresh each time from the current
 * settings.
 */
#include "ui/help/HelpDialog.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "help/TutorialLinks.h"
#include "help/TutorialText.h"
#include "help/TutorialTrace.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/help/RichTextView.h"
#include "ui/settings/SettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QWidget *divider(QWidget *parent)
{
    // A hairline in the separator colour, the width of the sheet.
    auto *line = new QWidget(parent);
    // One pixel high; the layout that receives the line gives it its width.
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Theme::color(ThemeColor::separator, palette));
    line->setPalette(palette);
    // A plain widget paints no background of its own, so without this the palette colour would not
    // show.
    line->setAutoFillBackground(true);
    return line;
}

// The header row: drawn on the control background, whatever the sheet's own
// background, following the palette (dark included).
class HelpHeader : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::color(ThemeColor::controlBackground, palette()));
    }
};

} // namespace

HelpDialog::HelpDialog(SettingsWindowContext context, QWidget *parent) : QDialog(parent), m_context(std::move(context))
{
    // The settings in the context are cleared because this dialog asks the manager for the current
    // ones whenever it needs them; openSettingsSheet fills them in on its own copy.
    m_context.settings = nullptr;
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Quillmoor Help"));
    setFixedSize(kSize);
    // The whole sheet on the text background.
    setBackgroundRole(QPalette::Base);
    // The background role only names a colour; this makes the dialog fill itself with it.
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new HelpHeader(this);
    header->setObjectName(QStringLiteral("helpHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto *title = new QLabel(QStringLiteral("Quillmoor Help"), header);
    title->setObjectName(QStringLiteral("helpTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = Theme::systemFont(kTitleSize);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    row->addWidget(title);
    row->addStretch(1);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("helpClose"));
    close->setAutoRaise(true);
    // The button can be reached with Tab, but a click does not move the focus to it.
    close->setFocusPolicy(Qt::TabFocus);
    // The icon takes the height of the title's font, so both change together.
    const int iconSize = QFontMetrics(titleFont).height();
    close->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("xmark.circle.fill"), iconSize,
                                             Theme::color(ThemeColor::secondaryText), devicePixelRatioF())));
    close->setIconSize(QSize(iconSize, iconSize));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    // Closing by the button is a reject, the same way out as Escape.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    m_close = close;
    row->addWidget(close);
    column->addWidget(header);
    column->addWidget(divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("helpScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so it can do without the horizontal bar
    // turned off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setBackgroundRole(QPalette::Base);
    column->addWidget(m_scroll, 1);

    // Both signals are connected before the first build, and the build runs once here because the
    // settings may already be there.
    connect(&m_context.manager(), &SettingsManager::currentSettingsChanged, this, &HelpDialog::rebuildContent);
    // A new language is in the text at the tutorial's next opening.
    connect(&m_context.texts(), &LocalizationManager::changed, this, &HelpDialog::refreshMarkdown);
    rebuildContent();
}

HelpDialog::~HelpDialog() = default;

bool HelpDialog::isLoading() const
{
    // The tutorial pointer doubles as the state: it is set only while the tutorial view is in
    // place.
    return !m_tutorial;
}

RichTextView *HelpDialog::tutorial() const
{
    return m_tutorial;
}

QString HelpDialog::buildTutorialMarkdown() const
{
    const LocalizationManager &texts = m_context.texts();
    // The text builder looks up its strings through this function, so each call yields the text in
    // the language current at that moment.
    return TutorialText::buildTutorialMarkdown([&texts](const QString &key) { return texts.localizedString(key); });
}

// Returned without a parent; the scroll area takes ownership in rebuildContent.
QWidget *HelpDialog::makeLoadingView()
{
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("helpLoading"));
    auto *layout = new QVBoxLayout(loading);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto *spinner = new BusyIndicator(int(Spinner::kDiameter), loading);
    spinner->setObjectName(QStringLiteral("helpSpinner"));
    spinner->setAccessibleName(QStringLiteral("Loading..."));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *label = new QLabel(QStringLiteral("Loading..."), loading);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return loading;
}

void HelpDialog::rebuildContent()
{
    Settings *settings = m_context.manager().currentSettings();
    // Keeps the present content when it still fits: a tutorial built for these same settings, or
    // the loading view while there are still none. Rebuilding on every signal would throw away the
    // tutorial view without need.
    if (m_content && (m_tutorial ? m_shownSettings == settings && settings : !settings))
        return;
    if (m_content) {
        // The old view is taken out first, since setWidget would delete it on the spot.
        // deleteLater lets a handler still running in the view finish.
        QWidget *old = m_scroll->takeWidget();
        old->hide();
        old->deleteLater();
    }
    // Cleared before the branch, so that isLoading() is true and refreshMarkdown() does nothing
    // while the loading view is shown.
    m_tutorial = nullptr;
    if (!settings) {
        m_content = makeLoadingView();
        m_scroll->setWidget(m_content);
        return;
    }

    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("helpContent"));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    const QString markdown = buildTutorialMarkdown();
    auto *tutorial = new RichTextView(markdown, settings, m_scroll, holder);
    // The guarded pointer turns null if the dialog is deleted, and a link followed after that does
    // nothing.
    QPointer<HelpDialog> self(this);
    tutorial->setOnSettingsLinkTapped([self](std::optional<QString> page) {
        if (self)
            self->openSettingsSheet(std::move(page));
    });
    // The help link means nothing inside the help: it is taken and dropped.
    layout->addWidget(tutorial);
    layout->addStretch(1);
    // The tutorial's text depends on the sorted folder, so a change there rewrites it in place.
    connect(settings, &Settings::sortedFolderChanged, this, &HelpDialog::refreshMarkdown);
    m_tutorial = tutorial;
    // Remembered so that the next signal can tell the same settings from a new object.
    m_shownSettings = settings;
    m_content = holder;
    // The scroll area owns the holder from here on, and through it the tutorial.
    m_scroll->setWidget(holder);

    qCDebug(lcTutorialTrace).noquote() << "DEBUG: HelpDialogView passing the tutorial text to RichTextView";
    qCDebug(lcTutorialTrace).noquote() << "DEBUG: Tutorial text starts:" << markdown.left(500);
    qCDebug(lcTutorialTrace).noquote() << "DEBUG: Tutorial text contains {clip-of-dancing-mp4}:"
                                       << markdown.contains(QLatin1String("{clip-of-dancing-mp4}"));
}

void HelpDialog::refreshMarkdown()
{
    // While the loading view is up there is nothing to rewrite; the tutorial built later reads the
    // current texts anyway.
    if (m_tutorial)
        m_tutorial->setMarkdown(buildTutorialMarkdown());
}

void HelpDialog::openSettingsSheet(std::optional<QString> page)
{
    // A new sheet for every link, even one for the tab already shown.
    if (m_settingsSheet) {
        // Hidden at once so that two sheets do not show together, while the deletion waits for the
        // event loop.
        m_settingsSheet->hide();
        m_settingsSheet->deleteLater();
    }
    const SettingsTab tab = settingsTabForPage(page);
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("settingsSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(m_context.text(QStringLiteral("settings_title")));
    sheet->setFixedSize(kSettingsSheetSize);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->addStretch(1);
    auto *done = new QPushButton(m_context.text(QStringLiteral("done")), sheet);
    done->setObjectName(QStringLiteral("settingsSheetDone"));
    // Return presses this button unless another button has the focus.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    // The button is the connection's context, so the connection ends when the sheet and its button
    // are deleted.
    connect(&m_context.texts(), &LocalizationManager::changed, done,
            [this, done] { done->setText(m_context.text(QStringLiteral("done"))); });
    toolbar->addWidget(done);
    column->addLayout(toolbar);
    column->addWidget(divider(sheet));

    // Without settings the sheet stays empty.
    if (Settings *settings = m_context.manager().currentSettings()) {
        // The copy leaves the dialog's own context without settings; only the view in this sheet
        // gets the pointer.
        SettingsWindowContext context = m_context;
        context.settings = settings;
        column->addWidget(new SettingsView(tab, context, sheet), 1);
    } else {
        column->addStretch(1);
    }

    // Runs for accept and reject alike, so Done and Escape both free the sheet.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    m_settingsSheet = sheet;
    sheet->open();
}

SettingsView *HelpDialog::settingsSheetView() const
{
    // Searches the whole sheet and gives null when no sheet is there, or when it was opened
    // without settings.
    return m_settingsSheet ? m_settingsSheet->findChild<SettingsView *>() : nullptr;
}

QPushButton *HelpDialog::settingsSheetDoneButton() const
{
    // Found by its object name, which must stay the same as the one set in openSettingsSheet.
    return m_settingsSheet ? m_settingsSheet->findChild<QPushButton *>(QStringLiteral("settingsSheetDone")) : nullptr;
}

HelpDialog *makeHelpDialog(SettingsWindowContext context, QWidget *parent)
{
    auto *help = new HelpDialog(std::move(context), parent);
    // Replaces the name "help" set by the constructor, so code looking for this sheet must use
    // "helpSheet".
    help->setObjectName(QStringLiteral("helpSheet"));
    // Modality has to be set before the dialog is shown; the opening is left to the caller.
    help->setWindowModality(Qt::WindowModal);
    return help;
}
