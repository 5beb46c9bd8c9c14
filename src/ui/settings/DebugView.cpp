/*
 * Lays out the debug pane of the settings window and connects it to a DebugViewModel and the
 * Settings behind it. Each policy picker and reply editor is tied to one setting in both
 * directions: the control writes through the setter, and the setting's changed signal brings the
 * value back into the control. Actions go to the model, whose changed() signal leads to refresh()
 * for what is visible and to presentSheets() for the dialogs. Without a Settings object the
 * controls are still built, but they show defaults and store nothing.
 */
#include "ui/settings/DebugView.h"

#include "foundation/Async.h"
#include "foundation/Settings.h"
#include "settingswindow/DebugPolicyTexts.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/controls/SheetQueue.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/settings/ResetAppDataDialogs.h"
#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kItemSpacing = 12;
constexpr int kEditorSpacing = 8;
// The reply editors stay between these two heights; a longer text scrolls inside them.
constexpr int kEditorMinHeight = 150;
constexpr int kEditorMaxHeight = 200;
constexpr int kIconSize = 16;
// The names under which presentSheets() hands the two dialogs to the sheet queue.
const char *kResetSheet = "resetAppData";
const char *kResetErrorSheet = "resetAppDataErrors";

// The tint is painted into the icon only. A text in another colour than usual needs a text role of
// its own, as the reset button gets.
QPushButton *iconButton(const QString &symbol, const QString &text, const QColor &tint, QWidget *parent)
{
    auto *button = new QPushButton(QIcon(SymbolIcons::pixmap(symbol, kIconSize, tint)), text, parent);
    button->setAutoDefault(false);
    return button;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    return styledLabel(text, Theme::TextStyle::caption, ThemeColor::secondaryText, parent);
}

} // namespace

// The model comes first because the rows below read m_model->settings() while they are built. An
// auth given in the options takes precedence over the window's. The sheet queue is the one from
// the context, or else one of the view's own, so m_sheets is set either way.
DebugView::DebugView(SettingsPaneContext context, DebugViewOptions options, QWidget *parent)
    : QWidget(parent)
    , m_model(new DebugViewModel(DebugViewInputs{context.window, options.auth ? options.auth : context.window.auth,
                                                 options.qa, options.store, options.resetEnvironment, options.quit},
                                 this))
    , m_sheets(context.sheets ? context.sheets : new SheetQueue(this))
{
    setObjectName(QStringLiteral("debugView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);
    const QColor text = Theme::color(ThemeColor::primaryText, palette());

    // 1. App Data
    QVBoxLayout *appData = section(form, QStringLiteral("App Data"), true);
    // The widget the section's column lies in; it becomes the parent of the section's controls.
    // The variable is reused for later sections, so it has to be set again before their controls
    // are made.
    QWidget *box = appData->parentWidget();
    appData->addWidget(caption(QStringLiteral("Reset Quillmoor to fresh install state (for testing)."), box));
    m_resetButton = iconButton(QStringLiteral("trash.circle.fill"), QStringLiteral("Reset App Data"),
                               Theme::color(ThemeColor::red, palette()), box);
    m_resetButton->setObjectName(QStringLiteral("resetAppDataButton"));
    Theme::applyTextRole(m_resetButton, ThemeColor::red);
    // Only sets the model's flag; the dialog itself is requested by presentSheets() when it finds
    // the flag set.
    connect(m_resetButton, &QPushButton::clicked, this, [this] { m_model->setShowingResetAppDataDialog(true); });
    appData->addWidget(m_resetButton, 0, Qt::AlignLeft);

    // 2. Update Testing
    QVBoxLayout *updates = section(form, QStringLiteral("Update Testing"), true);
    box = updates->parentWidget();
    updates->addWidget(caption(QStringLiteral("Test update-related dialogs and restart functionality."), box));
    auto *buttons = new QVBoxLayout();
    buttons->setSpacing(8);
    m_upgrade = iconButton(QStringLiteral("bell.badge"), QStringLiteral("Simulate Quillmoor Upgraded"), text, box);
    m_forcedUpgrade = iconButton(QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("Simulate Quillmoor Upgraded - forced restart"), text, box);
    // Both buttons share one simulation; the argument is true for the forced restart.
    connect(m_upgrade, &QPushButton::clicked, this, [this] { m_model->simulateUpgradeDialog(false); });
    connect(m_forcedUpgrade, &QPushButton::clicked, this, [this] { m_model->simulateUpgradeDialog(true); });
    buttons->addWidget(m_upgrade, 0, Qt::AlignLeft);
    buttons->addWidget(m_forcedUpgrade, 0, Qt::AlignLeft);
    updates->addLayout(buttons);

    // 3. About - Update Process
    QVBoxLayout *about = section(form, QStringLiteral("About - Update Process"), true);
    about->addWidget(
        caption(QStringLiteral("Simulate 'Check for updates' behavior in the About dialog (DEBUG builds only)."),
                about->parentWidget()));
    // The getter, setter and signal have to belong to the same setting: the picker shows the
    // first, writes the second and follows the third. The enum type is deduced from them.
    addPolicyRow(about, QStringLiteral("aboutUpdateProcessPolicy"), QStringLiteral("Response:"), 400,
                 &Settings::aboutUpdateProcessPolicy, &Settings::setAboutUpdateProcessPolicy,
                 &Settings::aboutUpdateProcessPolicyChanged);

    // 4. Build Information
    QVBoxLayout *build = section(form, QStringLiteral("Build Information"), true);
    box = build->parentWidget();
    addBuildRow(build, QStringLiteral("DEBUG Preprocessor:"), DebugViewModel::debugPreprocessorText(),
                ThemeColor::primaryText);
    addBuildRow(build, QStringLiteral("Build Configuration:"), DebugViewModel::buildConfigurationText(),
                ThemeColor::blue);
    addBuildRow(build, QStringLiteral("API Endpoint:"), DebugViewModel::apiEndpointText(), ThemeColor::secondaryText);
    auto *feed = new QVBoxLayout();
    feed->setSpacing(4);
    feed->addWidget(
        styledLabel(QStringLiteral("Update Feed URL:"), Theme::TextStyle::headline, ThemeColor::primaryText, box));
    // Built by hand because the value stands below its label, where addBuildRow() puts both on one
    // line.
    QLabel *feedValue =
        styledLabel(DebugViewModel::updateFeedURLText(), Theme::TextStyle::monospaced, ThemeColor::primaryText, box);
    feedValue->setObjectName(QStringLiteral("updateFeedURL"));
    feedValue->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QColor grey = Theme::color(ThemeColor::gray, palette());
    grey.setAlphaF(0.1f);
    // The selector names this one label. HexArgb keeps the alpha of 0.1, which the default form of
    // name() would drop, leaving a solid gray.
    feedValue->setStyleSheet(
        QStringLiteral("QLabel#updateFeedURL { background-color: %1; border-radius: 4px; padding: 8px; }")
            .arg(grey.name(QColor::HexArgb)));
    // Entered by hand so that buildValue() finds it like the rows made by addBuildRow().
    m_buildValues.insert(QStringLiteral("Update Feed URL:"), feedValue);
    feed->addWidget(feedValue);
    build->addLayout(feed);
    // "false" only holds the place until refresh() at the end of the constructor puts in the
    // model's answer.
    addBuildRow(build, QStringLiteral("QA User:"), QStringLiteral("false"), ThemeColor::secondaryText);
    // The key has to equal the label above, colon included. refresh() uses this pointer without a
    // test.
    m_qaValue = m_buildValues.value(QStringLiteral("QA User:"));

    // 5. Transcription
    QVBoxLayout *transcription = section(form, QStringLiteral("Transcription"), false);
    addPolicyRow(transcription, QStringLiteral("transcriptionPolicy"), QStringLiteral("Transcription policy:"), 600,
                 &Settings::transcriptionPolicy, &Settings::setTranscriptionPolicy,
                 &Settings::transcriptionPolicyChanged);
    // The returned block holds the editor together with its note, so refresh() can show or hide
    // both at once.
    m_transcriptionBlock = addResponseEditor(
        transcription, m_transcriptionEditor,
        QStringLiteral("Format: [[\"start_voicenote\", \"end_voicenote\"], ...]. The array will cycle through based on "
                       "video index."),
        &Settings::transcriptionStaticResponse, &Settings::setTranscriptionStaticResponse,
        &Settings::transcriptionStaticResponseChanged);

    // 6. Categorize Voicenotes API
    QVBoxLayout *request = section(form, QStringLiteral("Categorize Voicenotes API"), false);
    addPolicyRow(request, QStringLiteral("categorizeVoiceNotesAPIPolicy"), QStringLiteral("Request policy:"), 600,
                 &Settings::categorizeVoiceNotesAPIPolicy, &Settings::setCategorizeVoiceNotesAPIPolicy,
                 &Settings::categorizeVoiceNotesAPIPolicyChanged);
    // Same arrangement as for the transcription: the block shows only while the request policy
    // asks for a static response.
    m_categorizationBlock = addResponseEditor(
        request, m_categorizationEditor,
        QStringLiteral("The above list will be either truncated or extended (with duplicated data) so as to have the "
                       "same number of elements as videos that are being organized."),
        &Settings::categorizeVoiceNotesStaticResponse, &Settings::setCategorizeVoiceNotesStaticResponse,
        &Settings::categorizeVoiceNotesStaticResponseChanged);

    // 7. Categorization Process
    QVBoxLayout *process = section(form, QStringLiteral("Categorization Process"), false);
    process->addWidget(caption(
        QStringLiteral("Categorization follows the process:\n"
                       "  1. Prepare Categorization Operations Policy: prepareCategorizationOperations(): prepares the "
                       "categorization plan for manual review by the user\n"
                       "  2. Apply Pending Categorization Policy: applyPendingCategorization(): finalizes the "
                       "categorization plan and calls applyCategorizationOperations()\n"
                       "  3. Apply Categorization Operations Policy: applyCategorizationOperations(): actual executes "
                       "the finalized categorization plan"),
        process->parentWidget()));
    // The three rows follow the order of the steps in the caption above.
    addPolicyRow(process, QStringLiteral("prepareCategorizationOperationsPolicy"),
                 QStringLiteral("Prepare operations:"), 600, &Settings::prepareCategorizationOperationsPolicy,
                 &Settings::setPrepareCategorizationOperationsPolicy,
                 &Settings::prepareCategorizationOperationsPolicyChanged);
    addPolicyRow(process, QStringLiteral("applyPendingCategorizationPolicy"), QStringLiteral("Apply pending:"), 600,
                 &Settings::applyPendingCategorizationPolicy, &Settings::setApplyPendingCategorizationPolicy,
                 &Settings::applyPendingCategorizationPolicyChanged);
    addPolicyRow(process, QStringLiteral("applyCategorizationOperationsPolicy"), QStringLiteral("Apply operations:"),
                 600, &Settings::applyCategorizationOperationsPolicy, &Settings::setApplyCategorizationOperationsPolicy,
                 &Settings::applyCategorizationOperationsPolicyChanged);

    // Connected after all sections exist, since refresh() touches their widgets, and before
    // appear(), so that a change reported from there already updates the view and opens its
    // sheets.
    connect(m_model, &DebugViewModel::changed, this, [this] {
        refresh();
        presentSheets();
    });
    // These two policies decide whether the reply editors show, so they need a full refresh(). The
    // other policies concern only their own pickers, which addPolicyRow() has connected.
    if (Settings *settings = m_model->settings()) {
        connect(settings, &Settings::transcriptionPolicyChanged, this, &DebugView::refresh);
        connect(settings, &Settings::categorizeVoiceNotesAPIPolicyChanged, this, &DebugView::refresh);
    }
    // Nothing has signalled a change yet; this call sets the first visibility of the reply editors
    // and the QA value.
    refresh();
    // The view exists only while its tab shows: this is the tab coming into view.
    m_model->appear();
}

// Records the title, so m_sectionTitles lists the sections in the order they are built, and
// returns the column that the rows go into. `padded` adds 4 above and below: margins of 8 at top
// and bottom become 12, while left and right stay as they are.
QVBoxLayout *DebugView::section(SettingsForm *form, const QString &title, bool padded)
{
    m_sectionTitles << title;
    QVBoxLayout *column = form->addPlainSection(title, kItemSpacing);
    if (padded) {
        QMargins margins = column->contentsMargins();
        column->setContentsMargins(margins.left(), margins.top() + 4, margins.right(), margins.bottom() + 4);
    }
    return column;
}

// Adds a label and a picker for one enum setting to `column`. `key` becomes both the picker's
// object name and its key in m_pickers, so each row needs a different one. The choices' titles and
// descriptions come from the DebugPolicyTexts overloads for E, which therefore have to exist for
// every enum used here.
template<typename E>
void DebugView::addPolicyRow(QVBoxLayout *column, const QString &key, const QString &label, int width,
                             E (Settings::*get)() const, void (Settings::*set)(E), void (Settings::*changed)())
{
    QWidget *box = column->parentWidget();
    Settings *settings = m_model->settings();
    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    QLabel *title = styledLabel(label, Theme::TextStyle::body, ThemeColor::primaryText, box);
    title->setWordWrap(false);
    row->addWidget(title, 0, Qt::AlignVCenter);
    // The picker's callback may be called after the settings object is gone; the guarded pointer
    // turns such a choice into a no-op.
    QPointer<Settings> target(settings);
    // Without settings the picker starts at E{}, the enumerator with the value zero, and its
    // choices go nowhere.
    PickerWithHelpTextView *picker = makeSettingPicker<E>(
        settings ? (settings->*get)() : E{}, [](E v) { return DebugPolicyTexts::title(v); },
        [](E v) { return DebugPolicyTexts::description(v); }, width,
        [target, set](E v) {
            if (target)
                (target.data()->*set)(v);
        },
        box);
    picker->setObjectName(key);
    // Ties the label to the picker, so that assistive tools can name the picker by it.
    title->setBuddy(picker);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(picker, 1, Qt::AlignVCenter);
    column->addLayout(row);
    m_pickers.insert(key, picker);
    // Follows changes made elsewhere. The raw pointer suffices because the lambda runs only on a
    // signal from that same object, and the picker as context ends the connection with the picker.
    if (settings)
        connect(settings, changed, picker,
                [picker, settings, get] { picker->setSelection(QVariant::fromValue((settings->*get)())); });
}

// Builds an editor for one string setting with a note below it. The editor comes back through
// `editor`, assigned only at the end, and the return value is the block around both, which the
// caller keeps for showing and hiding.
QWidget *DebugView::addResponseEditor(QVBoxLayout *column, QPlainTextEdit *&editor, const QString &note,
                                      QString (Settings::*get)() const, void (Settings::*set)(const QString &),
                                      void (Settings::*changed)())
{
    QWidget *box = column->parentWidget();
    Settings *settings = m_model->settings();
    auto *block = new QWidget(box);
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kEditorSpacing);
    auto *edit = new QPlainTextEdit(block);
    // Both reply editors carry this name, which the style sheet's selector below matches; to tell
    // them apart, use the members that `editor` fills.
    edit->setObjectName(QStringLiteral("cannedReplyEditor"));
    edit->setFont(Theme::font(Theme::TextStyle::monospaced, edit->font()));
    edit->setMinimumHeight(kEditorMinHeight);
    edit->setMaximumHeight(kEditorMaxHeight);
    // Tab moves on to the next control instead of putting a tab character into the reply.
    edit->setTabChangesFocus(true);
    QColor frame = Theme::color(ThemeColor::gray, palette());
    frame.setAlphaF(0.3f);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit#cannedReplyEditor { border: 1px solid %1; border-radius: 4px; }")
                            .arg(frame.name(QColor::HexArgb)));
    // Filled before textChanged is connected, so that loading the stored text does not write it
    // straight back.
    edit->setPlainText(settings ? (settings->*get)() : QString());
    QPointer<Settings> target(settings);
    // Stored as typed, on every edit; nothing here reads it as JSON.
    connect(edit, &QPlainTextEdit::textChanged, this, [edit, target, set] {
        if (target)
            (target.data()->*set)(edit->toPlainText());
    });
    if (settings)
        connect(settings, changed, edit, [edit, settings, get] {
            // A typed character is stored, and the setting's signal then comes back here with the
            // same text; the comparison stops it, as setPlainText() would reset the cursor and the
            // undo history on each keystroke. After a change from elsewhere the texts differ: the
            // editor is refilled, its textChanged stores the same value once more, and a further
            // signal finds both equal.
            if (edit->toPlainText() != (settings->*get)())
                edit->setPlainText((settings->*get)());
        });
    stack->addWidget(edit);
    stack->addWidget(caption(note, block));
    column->addWidget(block);
    editor = edit;
    return block;
}

// Adds a line with the label at the left and the value at the right. The label text is also the
// key in m_buildValues, so a second row with the same label would replace the first in the map,
// though not on screen.
void DebugView::addBuildRow(QVBoxLayout *column, const QString &label, const QString &value, ThemeColor role)
{
    QWidget *box = column->parentWidget();
    auto *row = new QHBoxLayout();
    QLabel *title = styledLabel(label, Theme::TextStyle::headline, ThemeColor::primaryText, box);
    title->setWordWrap(false);
    row->addWidget(title);
    row->addStretch(1);
    QLabel *shown = styledLabel(value, Theme::TextStyle::monospaced, role, box);
    shown->setWordWrap(false);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(shown);
    column->addLayout(row);
    m_buildValues.insert(label, shown);
}

// Gives null for a key that no row was added under.
PickerWithHelpTextView *DebugView::picker(const QString &key) const
{
    return m_pickers.value(key);
}

// The key is the label as shown, with its colon, such as "QA User:"; an unknown one gives null.
QLabel *DebugView::buildValue(const QString &label) const
{
    return m_buildValues.value(label);
}

// Brings the parts that depend on other state up to date: the two reply editors and the QA row.
// The pickers and the editors' texts follow their settings through connections of their own. It
// can run as often as needed, but only once the constructor has built the blocks and the QA label.
void DebugView::refresh()
{
    Settings *settings = m_model->settings();
    // Shown only under the static simulation policy, and hidden when there are no settings. A
    // hidden editor keeps its text and still follows its setting.
    m_transcriptionBlock->setVisible(
        settings && settings->transcriptionPolicy() == TranscriptionPolicyEnum::SimulateResponseStatic);
    m_categorizationBlock->setVisible(settings
                                      && settings->categorizeVoiceNotesAPIPolicy()
                                          == CategorizeVoicenotesAPIPolicyEnum::SimulateResponseStatic);
    m_qaValue->setText(m_model->isQAUser() ? QStringLiteral("true") : QStringLiteral("false"));
    Theme::applyTextRole(m_qaValue, m_model->isQAUser() ? ThemeColor::green : ThemeColor::secondaryText);
}

// Requests a sheet for each dialog flag set in the model. The two flags are tested independently,
// so one call can request both. It runs on each changed() of the model, and a flag that is still
// set leads to another request under the same name. The callbacks hold the model through a guarded
// pointer because the queue may come from the context and call them after this view and its model
// are gone.
void DebugView::presentSheets()
{
    QPointer<DebugViewModel> model(m_model);
    if (m_model->showingResetAppDataDialog()) {
        m_sheets->request({QString::fromLatin1(kResetSheet),
                           {},
                           [model](QWidget *window) -> QDialog * {
                               // With the model gone there is nothing left to reset, so no dialog
                               // is made.
                               if (!model)
                                   return nullptr;
                               // The first callback starts the reset; the second has nothing to
                               // do, since the flag is cleared by the sheet's own callback further
                               // down.
                               return new ResetAppDataDialog(
                                   [model] {
                                       // Tested again, because the model can disappear while the
                                       // dialog is open. The reset is started without waiting for
                                       // it; errors to show come back through the model's second
                                       // flag.
                                       if (model)
                                           fireAndForget(model->resetAppData(),
                                                         QStringLiteral("DebugView.resetAppData"));
                                   },
                                   [] {}, window);
                           },
                           [model](bool) {
                               // Lowers the flag whatever the result, so that later changes of the
                               // model do not request the dialog again.
                               if (model)
                                   model->setShowingResetAppDataDialog(false);
                           },
                           {}});
    }
    if (m_model->showingResetErrorDialog()) {
        m_sheets->request({QString::fromLatin1(kResetErrorSheet),
                           {},
                           [model](QWidget *window) -> QDialog * {
                               // The errors are read when the dialog is made, not when it is
                               // requested, so it shows the list as it stands by then.
                               return model ? new ResetAppDataErrorDialog(model->resetErrors(), window) : nullptr;
                           },
                           [model](bool) {
                               // As with the reset dialog, the flag has to fall, or the next
                               // change would ask for the errors again.
                               if (model)
                                   model->setShowingResetErrorDialog(false);
                           },
                           {}});
    }
}
