#include "ui/settings/TranscriptionView.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

constexpr int kColumnSpacing = 8;
constexpr int kEditorMinHeight = 60;
constexpr int kEditorRows = 4;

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
    terms->addWidget(new LocalizedText(QStringLiteral("settings.transcription.terms_commonly_used"), texts, box));
    m_terms = new QPlainTextEdit(box);
    m_terms->setObjectName(QStringLiteral("termsEditor"));
    m_terms->setTabChangesFocus(true);
    m_terms->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_terms->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_terms->setMinimumHeight(kEditorMinHeight);
    m_terms->setFixedHeight(qMax(kEditorMinHeight, QFontMetrics(m_terms->font()).lineSpacing() * kEditorRows + 12));
    QColor frame = Theme::color(ThemeColor::secondaryText, palette());
    frame.setAlphaF(0.3f);
    m_terms->setStyleSheet(QStringLiteral("QPlainTextEdit#termsEditor { border: 1px solid %1; }")
                               .arg(frame.name(QColor::HexArgb)));
    m_terms->setPlainText(settings ? settings->termsCommonlyUsed() : QString());
    // Each edit goes straight into the settings, as typed.
    connect(m_terms, &QPlainTextEdit::textChanged, this, [this] {
        if (m_model->settings())
            m_model->settings()->setTermsCommonlyUsed(m_terms->toPlainText());
    });
    terms->addWidget(m_terms);
    m_termsHelp = styledLabel(QString(), Theme::TextStyle::caption, ThemeColor::secondaryText, box);
    m_termsHelp->setObjectName(QStringLiteral("termsHelp"));
    terms->addWidget(m_termsHelp);

    QVBoxLayout *whole = form->addSection(QString(), kColumnSpacing, texts);
    QWidget *wholeBox = whole->parentWidget();
    m_createFile = new QCheckBox(wholeBox);
    m_createFile->setObjectName(QStringLiteral("transcriptionFileToggle"));
    m_createFile->setChecked(settings && settings->createTranscriptionFile());
    connect(m_createFile, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model->settings())
            m_model->settings()->setCreateTranscriptionFile(on);
    });
    whole->addWidget(m_createFile);
    whole->addWidget(captionText(QStringLiteral("settings.create_transcription_of_entire_video.help"), texts, wholeBox));

    if (settings) {
        connect(settings, &Settings::termsCommonlyUsedChanged, this, &TranscriptionView::refreshFromSettings);
        connect(settings, &Settings::createTranscriptionFileChanged, this, &TranscriptionView::refreshFromSettings);
    }
    connect(texts, &LocalizationManager::changed, this, &TranscriptionView::refreshTexts);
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
    if (m_terms->toPlainText() != settings->termsCommonlyUsed())
        m_terms->setPlainText(settings->termsCommonlyUsed());
    m_createFile->setChecked(settings->createTranscriptionFile());
}
