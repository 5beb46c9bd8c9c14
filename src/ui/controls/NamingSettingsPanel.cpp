/*
 * Arranges the naming controls as labelled rows on a rounded panel. NamingSettingsControls keeps
 * the values and the settings in step, while this widget supplies labels, spacing and visibility.
 * Its settingsChanged signal leads to refreshRows, which shows or hides the two dependent rows; a
 * language change leads to refreshTexts. The constructor runs both once at its end, when the
 * labels and rows they touch exist. Resizing alters only the side margins.
 */
#include "ui/controls/NamingSettingsPanel.h"

#include "foundation/LocalizationManager.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/controls/Theme.h"
#include "ui/controls/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRowSpacing = 15;
constexpr int kRenamingSpacing = 10;
constexpr int kIndent = 20;
constexpr int kSidePadding = 150;
// The width held for the rows before the side margins may grow beyond their minimum.
constexpr int kRowsWidth = 600;
constexpr double kCornerRadius = 6;

QLabel *rowLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::systemFont(13, parent->font()));
    return label;
}

} // namespace

// The controls are created first, as children of this panel, and the body then places them. The
// `true` in the style asks for a ToggleSwitch, which renameSwitch() relies on.
NamingSettingsPanel::NamingSettingsPanel(Settings *settings, LocalizationManager &texts, QWidget *parent)
    : QFrame(parent)
    , m_texts(&texts)
    , m_controls(new NamingSettingsControls(settings, texts,
                                            NamingSettingsStyle{kPolicyListWidth, kTemplateListWidth, true}, this))
{
    setObjectName(QStringLiteral("advancedSettingsPanel"));
    // Ignored keeps the panel's width hint, with 150 of margin on each side, from widening the
    // sheet. The panel takes the width it is given and resizeEvent fits the margins to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The rows are drawn over the control background (painted below, with
    // rounded corners).
    {
        // paintEvent reads this colour back from the panel's own palette. The panel does not fill
        // its background by itself, so the area outside the rounded corners stays clear.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Theme::color(ThemeColor::controlBackground, palette));
        setPalette(palette);
    }
    auto *rows = new QVBoxLayout(this);
    rows->setSpacing(kRowSpacing);
    rows->setContentsMargins(kSidePadding, kRowSpacing, kSidePadding, kRowSpacing);

    auto *policyRow = new QHBoxLayout;
    m_policyLabel = rowLabel(this);
    policyRow->addWidget(m_policyLabel);
    policyRow->addStretch(1);
    policyPicker()->setFixedWidth(kPickerWidth);
    policyRow->addWidget(policyPicker());
    rows->addLayout(policyRow);

    // A widget and not a bare layout, because refreshRows has to hide label and field together; a
    // hidden row also gives up its space.
    m_unsortedRow = new QWidget(this);
    auto *unsortedRow = new QHBoxLayout(m_unsortedRow);
    unsortedRow->setContentsMargins(kIndent, 0, 0, 0);
    m_unsortedLabel = rowLabel(m_unsortedRow);
    unsortedRow->addWidget(m_unsortedLabel);
    unsortedRow->addStretch(1);
    unsortedField()->setFixedWidth(kUnsortedFieldWidth);
    // Adding the field to this layout makes it a child of the row, so it is hidden along with it.
    unsortedRow->addWidget(unsortedField());
    rows->addWidget(m_unsortedRow);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    {
        // A plain line frame is drawn in the WindowText colour, so that role carries the separator
        // colour.
        QPalette palette = divider->palette();
        palette.setColor(QPalette::WindowText, Theme::color(ThemeColor::separator, palette));
        divider->setPalette(palette);
    }
    rows->addWidget(divider);

    // A layout of its own, so the template row sits 10 below the switch while the other rows stay
    // 15 apart.
    auto *renaming = new QVBoxLayout;
    renaming->setSpacing(kRenamingSpacing);
    auto *renameRow = new QHBoxLayout;
    m_renameLabel = rowLabel(this);
    renameRow->addWidget(m_renameLabel);
    renameRow->addStretch(1);
    m_controls->renameToggle()->setObjectName(QStringLiteral("renameSwitch"));
    renameRow->addWidget(m_controls->renameToggle());
    renaming->addLayout(renameRow);

    m_templateRow = new QWidget(this);
    auto *templateRow = new QHBoxLayout(m_templateRow);
    templateRow->setContentsMargins(kIndent, 0, 0, 0);
    m_templateLabel = rowLabel(m_templateRow);
    templateRow->addWidget(m_templateLabel);
    templateRow->addStretch(1);
    templatePicker()->setFixedWidth(kPickerWidth);
    templateRow->addWidget(templatePicker());
    renaming->addWidget(m_templateRow);
    rows->addLayout(renaming);

    // Each field is called by its label; the switch shows no text of its own.
    m_policyLabel->setBuddy(policyPicker());
    m_unsortedLabel->setBuddy(unsortedField());
    m_renameLabel->setBuddy(m_controls->renameToggle());
    m_templateLabel->setBuddy(templatePicker());

    connect(m_controls, &NamingSettingsControls::settingsChanged, this, &NamingSettingsPanel::refreshRows);
    connect(m_texts, &LocalizationManager::changed, this, &NamingSettingsPanel::refreshTexts);
    refreshTexts();
    refreshRows();
}

ToggleSwitch *NamingSettingsPanel::renameSwitch() const
{
    // The cast is unchecked and holds only while the constructor asks for renameAsSwitch; with
    // false the toggle would be a QCheckBox and the result invalid.
    return static_cast<ToggleSwitch *>(m_controls->renameToggle());
}

void NamingSettingsPanel::refreshTexts()
{
    m_policyLabel->setText(m_texts->localizedString(QStringLiteral("settings.no_voicenote_policy.label")));
    m_unsortedLabel->setText(m_texts->localizedString(QStringLiteral("settings.files_and_folders.unsorted_subfolder")));
    m_renameLabel->setText(m_texts->localizedString(QStringLiteral("settings.files_and_folders.rename_sorted_files")));
    // The switch's own label is hidden: the row's label names it.
    m_controls->renameToggle()->setAccessibleName(m_renameLabel->text());
    m_templateLabel->setText(
        m_texts->localizedString(QStringLiteral("settings.files_and_folders.template_picker_label")));
    m_controls->refreshOptions();
}

void NamingSettingsPanel::refreshRows()
{
    // Both answers are read from the settings at each call, so this can run after a change to any
    // of them without knowing which one it was.
    m_unsortedRow->setVisible(m_controls->showsUnsortedSubfolder());
    m_templateRow->setVisible(m_controls->showsTemplate());
}

void NamingSettingsPanel::paintEvent(QPaintEvent *)
{
    // The control background, clipped to a rounded rectangle (the rows lie
    // well inside its corners).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

void NamingSettingsPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // 150 on each side where the rows fit; less on a narrow sheet, so nothing is cut.
    const int side = std::clamp((width() - kRowsWidth) / 2, kRowSpacing, kSidePadding);
    // A panel 900 wide or more gets 150 on each side, one of 700 gets (700 - 600) / 2 = 50, and
    // from 630 down it stays at 15, even where the subtraction turns negative. The margins set in
    // the constructor hold only until the first resize.
    layout()->setContentsMargins(side, kRowSpacing, side, kRowSpacing);
}
