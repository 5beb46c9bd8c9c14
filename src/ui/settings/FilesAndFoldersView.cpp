#include "ui/settings/FilesAndFoldersView.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/PathControl.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kColumnSpacing = 12;
constexpr int kNamingSpacing = 8;
constexpr int kRowSpacing = 8;
constexpr int kPathHeight = 22;
constexpr int kTemplateListWidth = 400;
constexpr int kPolicyListWidth = 500;
constexpr int kPolicyPickerWidth = 250;
constexpr int kSubfolderMaxWidth = 400;
constexpr int kBorderWidth = 2;
constexpr qreal kBorderRadius = 4;

// Draws the validation border around the field it holds: red while the name
// is refused, nothing otherwise, so the field keeps its own look.
class ValidationFrame : public QWidget
{
public:
    explicit ValidationFrame(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("subfolderValidationFrame"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth);
    }

    void setFlagged(bool flagged)
    {
        if (m_flagged == flagged)
            return;
        m_flagged = flagged;
        update();
    }
    bool isFlagged() const { return m_flagged; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_flagged)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath border;
        const qreal inset = kBorderWidth / 2.0;
        border.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kBorderRadius, kBorderRadius);
        painter.setPen(QPen(Theme::color(ThemeColor::error, palette()), kBorderWidth));
        painter.drawPath(border);
    }

private:
    bool m_flagged = false;
};

// The label before a control on the same row: one line, never squeezed.
LocalizedText *rowLabel(const QString &key, LocalizationManager *texts, QWidget *parent)
{
    auto *label = new LocalizedText(key, texts, parent);
    label->setWordWrap(false);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

} // namespace

FilesAndFoldersView::FilesAndFoldersView(SettingsWindowContext context, QWidget *parent)
    : QWidget(parent)
    , m_model(new FilesAndFoldersModel(std::move(context), this))
{
    setObjectName(QStringLiteral("filesAndFoldersView"));
    // The view exists only while its tab is shown: this is the tab's showing.
    m_model->ensureValidUnsortedSubfolder();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);
    buildFolderSection(form);
    buildNamingSection(form);
    buildNoVoicenoteSection(form);

    Settings *settings = m_model->settings();
    LocalizationManager *texts = &m_model->context().texts();
    if (settings) {
        connect(settings, &Settings::sortedFolderChanged, this, [this] {
            refreshFolderDisplay();
            refreshSubfolder();
        });
        connect(settings, &Settings::renameSortedFilesChanged, this, &FilesAndFoldersView::refreshVisibility);
        connect(settings, &Settings::noVoicenotePolicyChanged, this, &FilesAndFoldersView::refreshVisibility);
        connect(settings, &Settings::filenameTemplateChanged, this, [this] {
            if (m_model->settings())
                m_templatePicker->setSelection(QVariant::fromValue(m_model->settings()->filenameTemplate()));
        });
        connect(settings, &Settings::unsortedSubfolderChanged, this, &FilesAndFoldersView::refreshSubfolder);
    }
    connect(texts, &LocalizationManager::changed, this, [this] {
        refreshTexts();
        refreshFolderDisplay();
        refreshSubfolder();
    });
    connect(m_model, &FilesAndFoldersModel::hasValidationErrorChanged, this,
            &FilesAndFoldersView::refreshValidationBorder);
    connect(m_model, &FilesAndFoldersModel::showInvalidFolderAlertChanged, this, [this] {
        if (m_model->showInvalidFolderAlert())
            showInvalidFolderAlert();
    });
    connect(m_model, &FilesAndFoldersModel::unsortedSubfolderFocusRequested, this, [this] {
        m_subfolderField->setFocus(Qt::OtherFocusReason);
    });

    refreshTexts();
    refreshFolderDisplay();
    refreshSubfolder();
    refreshVisibility();
}

void FilesAndFoldersView::buildFolderSection(SettingsForm *form)
{
    LocalizationManager *texts = &m_model->context().texts();
    QVBoxLayout *column = form->addSection(QStringLiteral("settings.files_and_folders.section.folder_selection"),
                                           kColumnSpacing, texts);
    QWidget *box = column->parentWidget();
    column->addWidget(styledText(QStringLiteral("settings.files_and_folders.sorted_folder"), Theme::TextStyle::headline,
                                 ThemeColor::primaryText, texts, box));
    m_folderRow = new QHBoxLayout();
    m_folderRow->setSpacing(kRowSpacing);
    m_browse = new QPushButton(box);
    m_browse->setObjectName(QStringLiteral("browseButton"));
    m_browse->setAutoDefault(false);
    connect(m_browse, &QPushButton::clicked, m_model, &FilesAndFoldersModel::chooseSortedFolder);
    m_folderRow->addWidget(m_browse, 0, Qt::AlignVCenter);
    column->addLayout(m_folderRow);
    column->addWidget(captionText(QStringLiteral("settings.files_and_folders.sorted_folder.help"), texts, box));
}

void FilesAndFoldersView::buildNamingSection(SettingsForm *form)
{
    LocalizationManager *texts = &m_model->context().texts();
    QVBoxLayout *column =
        form->addSection(QStringLiteral("settings.files_and_folders.section.file_naming"), kNamingSpacing, texts);
    QWidget *box = column->parentWidget();
    Settings *settings = m_model->settings();

    m_rename = new QCheckBox(box);
    m_rename->setObjectName(QStringLiteral("renameToggle"));
    m_rename->setChecked(settings && settings->renameSortedFiles());
    connect(m_rename, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model->settings())
            m_model->settings()->setRenameSortedFiles(on);
    });
    if (settings)
        connect(settings, &Settings::renameSortedFilesChanged, m_rename,
                [this, settings] { m_rename->setChecked(settings->renameSortedFiles()); });
    column->addWidget(m_rename);

    m_templateRow = new QWidget(box);
    m_templateRow->setObjectName(QStringLiteral("templateRow"));
    auto *templateColumn = new QVBoxLayout(m_templateRow);
    templateColumn->setContentsMargins(0, 0, 0, 0);
    templateColumn->setSpacing(kNamingSpacing);
    auto *pickerRow = new QHBoxLayout();
    pickerRow->setSpacing(kRowSpacing);
    LocalizedText *templateLabel =
        rowLabel(QStringLiteral("settings.files_and_folders.template_picker_label"), texts, m_templateRow);
    pickerRow->addWidget(templateLabel, 0, Qt::AlignVCenter);
    m_templatePicker = makeSettingPicker<FilenameTemplateEnum>(
        settings ? settings->filenameTemplate() : FilenameTemplateEnum::YYMMDD_HHMMSS_F,
        [this](FilenameTemplateEnum v) { return m_model->templateLabel(v); },
        [this](FilenameTemplateEnum v) { return std::optional<QString>(m_model->templateHelp(v)); }, kTemplateListWidth,
        [this](FilenameTemplateEnum v) {
            if (m_model->settings())
                m_model->settings()->setFilenameTemplate(v);
        },
        m_templateRow);
    m_templatePicker->setObjectName(QStringLiteral("templatePicker"));
    templateLabel->setBuddy(m_templatePicker);
    m_templatePicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pickerRow->addWidget(m_templatePicker, 1, Qt::AlignVCenter);
    templateColumn->addLayout(pickerRow);
    templateColumn->addWidget(
        captionText(QStringLiteral("settings.files_and_folders.rename_sorted_files.help"), texts, m_templateRow));
    column->addWidget(m_templateRow);
}

void FilesAndFoldersView::buildNoVoicenoteSection(SettingsForm *form)
{
    LocalizationManager *texts = &m_model->context().texts();
    QVBoxLayout *column =
        form->addSection(QStringLiteral("settings.files_and_folders.section.no_voicenotes"), kColumnSpacing, texts);
    QWidget *box = column->parentWidget();
    Settings *settings = m_model->settings();

    auto *policyRow = new QHBoxLayout();
    policyRow->setSpacing(kRowSpacing);
    LocalizedText *policyLabel = rowLabel(QStringLiteral("settings.no_voicenote_policy.label"), texts, box);
    policyRow->addWidget(policyLabel, 0, Qt::AlignVCenter);
    m_policyPicker = makeSettingPicker<NoVoicenotePolicyEnum>(
        settings ? settings->noVoicenotePolicy() : NoVoicenotePolicyEnum::ReusePrecedingCategorization,
        [this](NoVoicenotePolicyEnum v) { return m_model->policyLabel(v); },
        [this](NoVoicenotePolicyEnum v) { return std::optional<QString>(m_model->policyHelp(v)); }, kPolicyListWidth,
        [this](NoVoicenotePolicyEnum v) {
            if (m_model->settings())
                m_model->settings()->setNoVoicenotePolicy(v);
        },
        box);
    m_policyPicker->setObjectName(QStringLiteral("policyPicker"));
    policyLabel->setBuddy(m_policyPicker);
    m_policyPicker->setFixedWidth(kPolicyPickerWidth);
    policyRow->addWidget(m_policyPicker, 0, Qt::AlignVCenter);
    policyRow->addStretch(1);
    column->addLayout(policyRow);
    if (settings)
        connect(settings, &Settings::noVoicenotePolicyChanged, m_policyPicker, [this, settings] {
            m_policyPicker->setSelection(QVariant::fromValue(settings->noVoicenotePolicy()));
        });

    m_subfolderRow = new QWidget(box);
    m_subfolderRow->setObjectName(QStringLiteral("subfolderRow"));
    auto *subfolderColumn = new QVBoxLayout(m_subfolderRow);
    subfolderColumn->setContentsMargins(0, 0, 0, 0);
    subfolderColumn->setSpacing(kColumnSpacing);
    auto *fieldRow = new QHBoxLayout();
    fieldRow->setSpacing(kRowSpacing);
    m_subfolderLabel = new QLabel(m_subfolderRow);
    m_subfolderLabel->setTextFormat(Qt::PlainText);
    fieldRow->addWidget(m_subfolderLabel, 0, Qt::AlignVCenter);
    auto *frame = new ValidationFrame(m_subfolderRow);
    frame->setMaximumWidth(kSubfolderMaxWidth + 2 * kBorderWidth);
    m_subfolderField = new QLineEdit(frame);
    m_subfolderField->setObjectName(QStringLiteral("unsortedSubfolderField"));
    m_subfolderField->setText(settings ? settings->unsortedSubfolder() : QString());
    frame->layout()->addWidget(m_subfolderField);
    m_subfolderLabel->setBuddy(m_subfolderField);
    fieldRow->addWidget(frame, 1, Qt::AlignVCenter);
    fieldRow->addStretch(0);
    subfolderColumn->addLayout(fieldRow);
    // Every keystroke goes into the settings; the name is judged on commit.
    connect(m_subfolderField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_model->settings())
            m_model->settings()->setUnsortedSubfolder(text);
    });
    connect(m_subfolderField, &QLineEdit::returnPressed, m_model, &FilesAndFoldersModel::validateUnsortedSubfolder);
    m_subfolderField->installEventFilter(this);

    m_subfolderHelp = new LocalizedPathText(QStringLiteral("settings.files_and_folders.unsorted_subfolder.help"),
                                            m_model->unsortedSubfolderHelpReplacements(), texts, m_subfolderRow);
    m_subfolderHelp->setObjectName(QStringLiteral("subfolderHelp"));
    m_subfolderHelp->setFont(Theme::font(Theme::TextStyle::caption, m_subfolderHelp->font()));
    Theme::applyTextRole(m_subfolderHelp, ThemeColor::secondaryText);
    subfolderColumn->addWidget(m_subfolderHelp);
    column->addWidget(m_subfolderRow);
}

bool FilesAndFoldersView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_subfolderField && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // The alert taking the focus (or the user going to another window) is
        // no commit: only leaving the field within this window is.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_model->validateUnsortedSubfolder();
    }
    return QWidget::eventFilter(watched, event);
}

void FilesAndFoldersView::refreshFolderDisplay()
{
    const SortedFolderDisplay display = m_model->sortedFolderDisplay();
    delete m_folderDisplay;
    if (display.url) {
        auto *path = new FilePathControl(display.url, PathControl::Style::standard, m_browse->parentWidget());
        path->setFixedHeight(kPathHeight);
        path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_folderDisplay = path;
    } else {
        m_folderDisplay = styledLabel(display.text, Theme::TextStyle::body, ThemeColor::secondaryText,
                                      m_browse->parentWidget());
        m_folderDisplay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    m_folderDisplay->setObjectName(QStringLiteral("sortedFolderDisplay"));
    m_folderRow->insertWidget(0, m_folderDisplay, 1, Qt::AlignVCenter);
}

void FilesAndFoldersView::refreshTexts()
{
    const SettingsWindowContext &context = m_model->context();
    m_browse->setText(context.text(QStringLiteral("settings.files_and_folders.browse_button")));
    m_rename->setText(context.text(QStringLiteral("settings.files_and_folders.rename_sorted_files")));
    m_subfolderLabel->setText(context.text(QStringLiteral("settings.files_and_folders.unsorted_subfolder")));
    m_subfolderField->setAccessibleName(m_subfolderLabel->text());
    m_templatePicker->setOptions(pickerOptions<FilenameTemplateEnum>(
        [this](FilenameTemplateEnum v) { return m_model->templateLabel(v); },
        [this](FilenameTemplateEnum v) { return std::optional<QString>(m_model->templateHelp(v)); }));
    m_policyPicker->setOptions(pickerOptions<NoVoicenotePolicyEnum>(
        [this](NoVoicenotePolicyEnum v) { return m_model->policyLabel(v); },
        [this](NoVoicenotePolicyEnum v) { return std::optional<QString>(m_model->policyHelp(v)); }));
}

void FilesAndFoldersView::refreshVisibility()
{
    Settings *settings = m_model->settings();
    m_templateRow->setVisible(settings && settings->renameSortedFiles());
    m_subfolderRow->setVisible(settings && settings->noVoicenotePolicy() == NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
}

void FilesAndFoldersView::refreshSubfolder()
{
    Settings *settings = m_model->settings();
    const QString name = settings ? settings->unsortedSubfolder() : QString();
    // Only a change made elsewhere (a reset, a language) rewrites the field;
    // the user's own typing is already there, cursor and all.
    if (m_subfolderField->text() != name)
        m_subfolderField->setText(name);
    m_subfolderHelp->setReplacements(m_model->unsortedSubfolderHelpReplacements());
    m_policyPicker->setOptions(pickerOptions<NoVoicenotePolicyEnum>(
        [this](NoVoicenotePolicyEnum v) { return m_model->policyLabel(v); },
        [this](NoVoicenotePolicyEnum v) { return std::optional<QString>(m_model->policyHelp(v)); }));
}

void FilesAndFoldersView::refreshValidationBorder()
{
    static_cast<ValidationFrame *>(m_subfolderField->parentWidget())->setFlagged(m_model->hasValidationError());
}

void FilesAndFoldersView::showInvalidFolderAlert()
{
    if (m_alert)
        return;
    const SettingsWindowContext &context = m_model->context();
    auto *alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("invalidFolderAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(context.text(QStringLiteral("settings.files_and_folders.invalid_folder_name")));
    alert->setWindowTitle(alert->text());
    // The message quotes nothing the user typed, but it is text all the same.
    alert->setInformativeText(m_model->invalidFolderMessage());
    if (auto *label = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *ok = alert->addButton(context.text(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    connect(ok, &QPushButton::clicked, m_model, &FilesAndFoldersModel::acknowledgeInvalidFolderAlert);
    connect(alert, &QDialog::finished, m_model, &FilesAndFoldersModel::invalidFolderAlertClosed);
    m_alert = alert;
    alert->open();
}
