/*
 * Builds a settings page with a multi-line editor for terms and a checkbox, both tied in two
 * directions to the Settings object that the model hands out. Edits leave through the textChanged
 * and toggled handlers, and changes come back through the settings' own signals into
 * refreshFromSettings, which leaves alone what already matches so that the two directions do not
 * chase each other. Translated texts take a separate path: refreshTexts runs once at the end of
 * construction and again on each language change. The settings pointer may be null, in which case
 * the controls start empty and unchecked and nothing is stored.
 */
#include "ui/settings/TranscriptionView.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kColumnSpacing = 8;
constexpr int kEditorMinHeight = 60;
constexpr qreal kLineSpacing = 5;

// Every line of the editor's text 5 points apart from the next; lines typed
// later take the format of the line they are made from.
void spaceLines(QTextEdit *editor)
{
    // This cursor is separate from the editor's visible one, so selecting the whole document does
    // not move the user's caret or selection. Merging changes the line height alone and keeps the
    // other block properties.
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

} // namespace

TranscriptionView::TranscriptionView(SettingsWindowContext context, QWidget *parent)
    : QWidget(parent)
    , m_model(new TranscriptionModel(std::move(context), this))
{
    setObjectName(QStringLiteral("transcriptionView"));
    LocalizationManager *texts = &m_model->context().texts();
    Settings *settings = m_model->settings();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);

    QVBoxLayout *terms = form->addSection(QString(), kColumnSpacing, texts);
    QWidget *box = terms->parentWidget();
    terms->addWidget(new LocalizedText(QStringLiteral("settings.transcription.terms_commonly_used"), *texts, box));
    // Plain text only (a paste drops its formatting); a QTextEdit because it
    // honours the spacing between lines.
    m_terms = new QTextEdit(box);
    m_terms->setObjectName(QStringLiteral("termsEditor"));
    m_terms->setAcceptRichText(false);
    m_terms->setTabChangesFocus(true);
    m_terms->setLineWrapMode(QTextEdit::WidgetWidth);
    m_terms->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // At least 60 high, else as high as the window gives it.
    m_terms->setMinimumHeight(kEditorMinHeight);
    m_terms->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The frame is the secondary text colour at 30 percent opacity. HexArgb keeps that alpha in
    // the style sheet, where the plain name() would drop it. The selector repeats the object name
    // set above, so the two must change together.
    QColor frame = Theme::color(ThemeColor::secondaryText, palette());
    frame.setAlphaF(0.3f);
    m_terms->setStyleSheet(
        QStringLiteral("QTextEdit#termsEditor { border: 1px solid %1; }").arg(frame.name(QColor::HexArgb)));
    m_terms->setPlainText(settings ? settings->termsCommonlyUsed() : QString());
    // Applying a block format counts as a change of the document and makes QTextEdit emit
    // textChanged, so both the text and its spacing are set before the handler below is connected.
    // Otherwise, building the page would already write to the settings.
    spaceLines(m_terms);
    // Each edit goes straight into the settings, as typed.
    connect(m_terms, &QTextEdit::textChanged, this, [this] {
        if (m_model->settings())
            m_model->settings()->setTermsCommonlyUsed(m_terms->toPlainText());
    });
    // Stretch 1 hands the section's spare height to the editor, since the label above and the help
    // below it have no stretch.
    terms->addWidget(m_terms, 1);
    form->letSectionGrow(terms);
    m_termsHelp = styledLabel(QString(), Theme::TextStyle::caption, ThemeColor::secondaryText, box);
    m_termsHelp->setObjectName(QStringLiteral("termsHelp"));
    terms->addWidget(m_termsHelp);

    QVBoxLayout *whole = form->addSection(QString(), kColumnSpacing, texts);
    QWidget *wholeBox = whole->parentWidget();
    m_createFile = new QCheckBox(wholeBox);
    m_createFile->setObjectName(QStringLiteral("transcriptionFileToggle"));
    // Set before toggled is connected, so the initial state is not written back.
    m_createFile->setChecked(settings && settings->createTranscriptionFile());
    connect(m_createFile, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model->settings())
            m_model->settings()->setCreateTranscriptionFile(on);
    });
    whole->addWidget(m_createFile);
    whole->addWidget(
        captionText(QStringLiteral("settings.create_transcription_of_entire_video.help"), texts, wholeBox));

    if (settings) {
        connect(settings, &Settings::termsCommonlyUsedChanged, this, &TranscriptionView::refreshFromSettings);
        connect(settings, &Settings::createTranscriptionFileChanged, this, &TranscriptionView::refreshFromSettings);
    }
    connect(texts, &LocalizationManager::changed, this, &TranscriptionView::refreshTexts);
    // Has to come last, as it writes to the help label, the checkbox and the editor, which are
    // null until created above.
    refreshTexts();
}

void TranscriptionView::refreshTexts()
{
    m_termsHelp->setText(m_model->termsHelpText());
    m_createFile->setText(m_model->context().text(QStringLiteral("settings.create_transcription_of_entire_video")));
    m_terms->setAccessibleName(m_model->context().text(QStringLiteral("settings.transcription.terms_commonly_used")));
}

void TranscriptionView::refreshFromSettings()
{
    Settings *settings = m_model->settings();
    if (!settings)
        return;
    // Only a change made elsewhere (a reset) replaces the editor's text; the
    // user's own typing is already in it, with its cursor and undo history.
    if (m_terms->toPlainText() != settings->termsCommonlyUsed()) {
        // Without the blocker both setPlainText and the spacing would emit textChanged and store
        // the text again while it is being loaded. Replacing the text also discards the line
        // format, hence the second call to spaceLines.
        const QSignalBlocker quiet(m_terms);
        m_terms->setPlainText(settings->termsCommonlyUsed());
        spaceLines(m_terms);
    }
    // No blocker is needed here: QCheckBox emits toggled only when the state differs, so a click
    // that comes back through the settings ends at this line.
    m_createFile->setChecked(settings->createTranscriptionFile());
}
