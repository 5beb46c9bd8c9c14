/*
 * Lays out the tab's three form sections and keeps them in step with the settings and the model.
 * One NamingSettingsControls creates the rename toggle, the template and policy pickers and the
 * subfolder field; the build functions move these into rows of this view, so the object must exist
 * before they run. User input goes to the model's slots or, through the naming controls, to the
 * settings. Changes come back as signals that call the refresh functions, which the constructor
 * also runs once for the first state. An invalid subfolder name returns as a flag for the red
 * border and as a request for the alert.
 */
#include "ui/settings/FilesAndFoldersView.h"
#include "ui/foundationviews/QtUserPrompts.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/NamingSettingsControls.h"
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
// buildNamingSection() relies on renameAsSwitch being false, because it treats the rename toggle
// as a QCheckBox.
constexpr NamingSettingsStyle kNamingStyle{.policyListWidth = 500, .templateListWidth = 400, .renameAsSwitch = false};
constexpr int kPolicyPickerWidth = 250;
constexpr int kSubfolderMaxWidth = 400;
// Serves as both the pen width and the frame's margin, so the border and the room kept for it
// change together.
constexpr int kBorderWidth = 2;
constexpr qreal kBorderRadius = 4;

// Draws the validation border around the field it holds: red while the name
// is refused, nothing otherwise, so the field keeps its own look.
class ValidationFrame : public QWidget
{
public:
    // The margin is as wide as the border. A child paints over its parent, so without it the field
    // would cover the line drawn in paintEvent().
    explicit ValidationFrame(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("subfolderValidationFrame"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth);
    }

    void setFlagged(bool flagged)
    {
        // Repaints only on a real change; the model may report the same state repeatedly.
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
        // A pen is centred on its path, so the path is moved in by half the width to keep the
        // whole stroke inside the widget. With a width of 2 the inset is 1: in a frame 404 wide
        // the path runs from 1 to 403 and the stroke covers 0 to 404.
        const qreal inset = kBorderWidth / 2.0;
        border.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kBorderRadius, kBorderRadius);
        // The colour is looked up at each paint, so it follows the palette in force at that
        // moment.
        painter.setPen(QPen(Theme::color(ThemeColor::error, palette()), kBorderWidth));
        painter.drawPath(border);
    }

private:
    bool m_flagged = false;
};

// The label before a control on the same row: one line, never squeezed.
LocalizedText *rowLabel(const QString &key, LocalizationManager *texts, QWidget *parent)
{
    auto *label = new LocalizedText(key, *texts, parent);
    label->setWordWrap(false);
    // Fixed holds the label at its size hint, so a narrow window takes room from the control
    // beside it instead.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

} // namespace

// m_ownPrompts is filled only when the caller passes no prompts, and m_prompts then points into
// it, which works because the header declares m_ownPrompts first. Prompts passed in stay the
// caller's and must outlive this view.
FilesAndFoldersView::FilesAndFoldersView(SettingsWindowContext context, QWidget *parent, UserPrompts *prompts)
    : QWidget(parent)
    , m_ownPrompts(prompts ? nullptr : std::make_unique<QtUserPrompts>(this))
    , m_prompts(prompts ? prompts : m_ownPrompts.get())
    , m_model(new FilesAndFoldersModel(std::move(context), this))
{
    setObjectName(QStringLiteral("filesAndFoldersView"));
    // The view exists only while its tab is shown: this is the tab's showing.
    m_model->ensureValidUnsortedSubfolder();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);
    // The controls start as children of this view and are reparented one by one by the build
    // functions below. The signal connected next covers choices that can show or hide the template
    // and subfolder rows.
    m_naming = new NamingSettingsControls(m_model->settings(), m_model->context().texts(), kNamingStyle, this);
    connect(m_naming, &NamingSettingsControls::settingsChanged, this, &FilesAndFoldersView::refreshVisibility);
    buildFolderSection(form);
    buildNamingSection(form);
    buildNoVoicenoteSection(form);

    Settings *settings = m_model->settings();
    LocalizationManager *texts = &m_model->context().texts();
    // The model may have no settings; the view then still builds but has no setting changes to
    // follow.
    if (settings) {
        // The subfolder's help text is renewed as well as the folder display, and the new folder
        // is checked last, once the page already shows it.
        connect(settings, &Settings::sortedFolderChanged, this, [this] {
            refreshFolderDisplay();
            refreshSubfolder();
            m_model->checkSortedFolder();
        });
        connect(settings, &Settings::unsortedSubfolderChanged, this, &FilesAndFoldersView::refreshSubfolder);
    }
    // Renews the texts this view sets itself. Visibility is left out, since it does not depend on
    // the language.
    connect(texts, &LocalizationManager::changed, this, [this] {
        refreshTexts();
        refreshFolderDisplay();
        refreshSubfolder();
    });
    connect(m_model, &FilesAndFoldersModel::sortedFolderDisplayChanged, this,
            &FilesAndFoldersView::refreshFolderDisplay);
    connect(m_model, &FilesAndFoldersModel::hasValidationErrorChanged, this,
            &FilesAndFoldersView::refreshValidationBorder);
    // The signal reports both directions of the flag; only its turning on opens an alert. Turning
    // it off does not close one that is open.
    connect(m_model, &FilesAndFoldersModel::showInvalidFolderAlertChanged, this, [this] {
        if (m_model->showInvalidFolderAlert())
            showInvalidFolderAlert();
    });
    connect(m_model, &FilesAndFoldersModel::unsortedSubfolderFocusRequested, this,
            [this] { m_subfolderField->setFocus(Qt::OtherFocusReason); });

    // The connections report later changes only, so the first state is filled in by hand. The
    // folder check comes last so that whatever it changes reaches the connected refresh functions.
    refreshTexts();
    refreshFolderDisplay();
    refreshSubfolder();
    refreshVisibility();
    m_model->checkSortedFolder();
}

// Defined here because the header only forward-declares UserPrompts, and the unique_ptr needs the
// complete type to delete it.
FilesAndFoldersView::~FilesAndFoldersView() = default;

void FilesAndFoldersView::buildFolderSection(SettingsForm *form)
{
    LocalizationManager *texts = &m_model->context().texts();
    QVBoxLayout *column =
        form->addSection(QStringLiteral("settings.files_and_folders.section.folder_selection"), kColumnSpacing, texts);
    QWidget *box = column->parentWidget();
    column->addWidget(styledText(QStringLiteral("settings.files_and_folders.sorted_folder"), Theme::TextStyle::headline,
                                 ThemeColor::primaryText, texts, box));
    // Holds only the browse button at first. refreshFolderDisplay() puts the folder's display in
    // front of it, and also uses the button's parent as the parent for that display, so the button
    // must be created before the first refresh.
    m_folderRow = new QHBoxLayout();
    m_folderRow->setSpacing(kRowSpacing);
    m_browse = new QPushButton(box);
    m_browse->setObjectName(QStringLiteral("browseButton"));
    // In a dialog an auto-default button can be pressed by Return, which in this tab is meant to
    // commit the subfolder name.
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

    // The cast is unchecked and holds only as long as kNamingStyle asks for a check box instead of
    // a switch.
    m_rename = static_cast<QCheckBox *>(m_naming->renameToggle());
    m_rename->setParent(box);
    m_rename->setObjectName(QStringLiteral("renameToggle"));
    column->addWidget(m_rename);

    // The label, the picker and the help text share one widget so that refreshVisibility() can
    // hide them together, leaving no gap in the column.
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
    m_templatePicker = m_naming->templatePicker();
    m_templatePicker->setParent(m_templateRow);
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

    auto *policyRow = new QHBoxLayout();
    policyRow->setSpacing(kRowSpacing);
    LocalizedText *policyLabel = rowLabel(QStringLiteral("settings.no_voicenote_policy.label"), texts, box);
    policyRow->addWidget(policyLabel, 0, Qt::AlignVCenter);
    m_policyPicker = m_naming->policyPicker();
    m_policyPicker->setParent(box);
    policyLabel->setBuddy(m_policyPicker);
    // Replaces the width the picker got from the shared controls, as this row also has a label in
    // front of it.
    m_policyPicker->setFixedWidth(kPolicyPickerWidth);
    policyRow->addWidget(m_policyPicker, 0, Qt::AlignVCenter);
    policyRow->addStretch(1);
    column->addLayout(policyRow);

    // One widget around the label, the field and the help, shown or hidden as a whole by
    // refreshVisibility().
    m_subfolderRow = new QWidget(box);
    m_subfolderRow->setObjectName(QStringLiteral("subfolderRow"));
    auto *subfolderColumn = new QVBoxLayout(m_subfolderRow);
    subfolderColumn->setContentsMargins(0, 0, 0, 0);
    subfolderColumn->setSpacing(kColumnSpacing);
    auto *fieldRow = new QHBoxLayout();
    fieldRow->setSpacing(kRowSpacing);
    // A plain QLabel whose text is set in refreshTexts(), which also hands that text to the field
    // as its accessible name.
    m_subfolderLabel = new QLabel(m_subfolderRow);
    m_subfolderLabel->setTextFormat(Qt::PlainText);
    fieldRow->addWidget(m_subfolderLabel, 0, Qt::AlignVCenter);
    // The field must stay a direct child of this frame: refreshValidationBorder() reaches the
    // frame through the field's parent.
    auto *frame = new ValidationFrame(m_subfolderRow);
    // The margins are added on both sides so that the field itself can reach its full width: 400 +
    // 2 * 2 = 404.
    frame->setMaximumWidth(kSubfolderMaxWidth + 2 * kBorderWidth);
    m_subfolderField = m_naming->unsortedField();
    m_subfolderField->setParent(frame);
    frame->layout()->addWidget(m_subfolderField);
    m_subfolderLabel->setBuddy(m_subfolderField);
    fieldRow->addWidget(frame, 1, Qt::AlignVCenter);
    fieldRow->addStretch(0);
    subfolderColumn->addLayout(fieldRow);
    // Every keystroke goes into the settings; the name is judged on commit.
    connect(m_subfolderField, &QLineEdit::returnPressed, m_model, &FilesAndFoldersModel::validateUnsortedSubfolder);
    // Leaving the field is caught as an event because only the focus event carries the reason for
    // the loss; the line edit's signals do not.
    m_subfolderField->installEventFilter(this);

    m_subfolderHelp = new LocalizedPathText(QStringLiteral("settings.files_and_folders.unsorted_subfolder.help"),
                                            m_model->unsortedSubfolderHelpReplacements(), *texts, m_subfolderRow);
    m_subfolderHelp->setObjectName(QStringLiteral("subfolderHelp"));
    m_subfolderHelp->setFont(Theme::font(Theme::TextStyle::caption, m_subfolderHelp->font()));
    Theme::applyTextRole(m_subfolderHelp, ThemeColor::secondaryText);
    subfolderColumn->addWidget(m_subfolderHelp);
    column->addWidget(m_subfolderRow);
}

bool FilesAndFoldersView::eventFilter(QObject *watched, QEvent *event)
{
    // The type test comes before the cast below, which is valid only for focus events. Pressing
    // Tab gives TabFocusReason and validates the name; switching to another window gives
    // ActiveWindowFocusReason and leaves it unjudged.
    if (watched == m_subfolderField && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // The alert taking the focus (or the user going to another window) is
        // no commit: only leaving the field within this window is.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_model->validateUnsortedSubfolder();
    }
    // The event is passed on, not swallowed, so the field still does its own focus handling.
    return QWidget::eventFilter(watched, event);
}

void FilesAndFoldersView::refreshFolderDisplay()
{
    const SortedFolderDisplay display = m_model->sortedFolderDisplay();
    // The two kinds of display are different widget classes, so the old one is replaced, not
    // updated. Deleting a widget also takes it out of its layout, and on the first call the
    // pointer is null, which delete accepts.
    delete m_folderDisplay;
    if (display.url) {
        auto *path = new FilePathControl(display.url, PathControl::Style::standard, m_browse->parentWidget());
        path->setFixedHeight(kPathHeight);
        path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_folderDisplay = path;
    } else {
        m_folderDisplay =
            styledLabel(display.text, Theme::TextStyle::body, ThemeColor::secondaryText, m_browse->parentWidget());
        m_folderDisplay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    m_folderDisplay->setObjectName(QStringLiteral("sortedFolderDisplay"));
    // Index 0 keeps the display before the browse button, and the stretch of 1 gives it the spare
    // width.
    m_folderRow->insertWidget(0, m_folderDisplay, 1, Qt::AlignVCenter);
}

void FilesAndFoldersView::refreshTexts()
{
    const SettingsWindowContext &context = m_model->context();
    m_browse->setText(context.text(QStringLiteral("settings.files_and_folders.browse_button")));
    m_rename->setText(context.text(QStringLiteral("settings.files_and_folders.rename_sorted_files")));
    m_subfolderLabel->setText(context.text(QStringLiteral("settings.files_and_folders.unsorted_subfolder")));
    m_subfolderField->setAccessibleName(m_subfolderLabel->text());
}

// The naming controls decide what is shown, so the rule stays the same wherever they are used;
// this only applies it to the two row widgets.
void FilesAndFoldersView::refreshVisibility()
{
    m_templateRow->setVisible(m_naming->showsTemplate());
    m_subfolderRow->setVisible(m_naming->showsUnsortedSubfolder());
}

void FilesAndFoldersView::refreshSubfolder()
{
    // The field and the policy's texts follow the name through the naming controls.
    m_subfolderHelp->setReplacements(m_model->unsortedSubfolderHelpReplacements());
}

void FilesAndFoldersView::refreshValidationBorder()
{
    // Unchecked cast: ValidationFrame has no Q_OBJECT, so qobject_cast is not available. It
    // depends on buildNoVoicenoteSection() having placed the field in the frame.
    static_cast<ValidationFrame *>(m_subfolderField->parentWidget())->setFlagged(m_model->hasValidationError());
}

void FilesAndFoldersView::showInvalidFolderAlert()
{
    // At most one alert at a time. The QPointer becomes null when the dialog is destroyed, so a
    // later request can open a new one.
    if (m_alert)
        return;
    const SettingsWindowContext &context = m_model->context();
    // The answer may arrive after the tab, and with it the model, is gone. The callback therefore
    // holds a guarded pointer and does not capture this.
    QPointer<FilesAndFoldersModel> model(m_model);
    QDialog *alert = m_prompts->alertSheet(
        this,
        Alert{PromptStyle::warning, context.text(QStringLiteral("settings.files_and_folders.invalid_folder_name")),
              m_model->invalidFolderMessage(), context.text(QStringLiteral("common.ok")),
              QStringLiteral("invalidFolderAlert")},
        [model](AlertAnswer answer) {
            if (!model)
                return;
            // Only pressing the button counts as an acknowledgement, while the closing is reported
            // for every answer. The acknowledgement comes first.
            if (answer == AlertAnswer::button)
                model->acknowledgeInvalidFolderAlert();
            model->invalidFolderAlertClosed();
        });
    // Without a dialog m_alert stays null, so the next request asks again.
    if (!alert)
        return;
    // Stored before opening, so a request raised while the alert comes up finds it and stops at
    // the check above. open() returns at once; the answer comes through the callback.
    m_alert = alert;
    alert->open();
}
