#include "ui/onboarding/OnboardingPage4View.h"

#include "foundation/LocalizationManager.h"

#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingWidgets.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kSpacing = 20;
constexpr int kIndent = 30;
constexpr int kInnerSpacing = 12;

// A square one-pixel border in the secondary colour at 30 % around its one child.
class TermsFrame : public QWidget
{
public:
    explicit TermsFrame(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor line = Theme::color(ThemeColor::secondaryText, palette());
        line.setAlphaF(line.alphaF() * 0.3f);
        painter.setPen(QPen(line, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Every line of the editor's text 5 points apart from the next.
void spaceLines(QTextEdit *editor)
{
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(OnboardingPage4View::kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

} // namespace

OnboardingPage4View::OnboardingPage4View(Settings *settings, OnboardingServices services, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_services(std::move(services))
    , m_editor(new QTextEdit)
{
    setObjectName(QStringLiteral("onboardingPage4"));
    LocalizationManager *texts = &m_services.texts();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(Onboarding::kPagePadding, Onboarding::kPagePadding, Onboarding::kPagePadding,
                              Onboarding::kPagePadding);
    stack->setSpacing(kSpacing);
    stack->addWidget(Onboarding::pageText(QStringLiteral("onboarding.page4.special_terms"), texts, this));

    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(kIndent, 0, 0, 0);
    inner->setSpacing(kInnerSpacing);
    auto *frame = new TermsFrame(this);
    m_editor->setParent(frame);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setMinimumHeight(kMinimumEditorHeight - 2);
    m_editor->setFont(Theme::systemFont(Onboarding::kTextSize, font()));
    // Plain text only (a paste drops its formatting); a QTextEdit because
    // it honours the spacing between lines.
    m_editor->setAcceptRichText(false);
    m_editor->setTabChangesFocus(true);
    frame->layout()->addWidget(m_editor);
    frame->setMinimumHeight(kMinimumEditorHeight);
    inner->addWidget(frame, 1);
    inner->addWidget(Onboarding::pageText(QStringLiteral("onboarding.page4.modify_later"), texts, this));
    stack->addLayout(inner, 1);

    // The text as stored, before anything listens: showing the page saves nothing.
    if (m_settings)
        m_editor->setPlainText(m_settings->termsCommonlyUsed());
    spaceLines(m_editor);
    connect(m_editor, &QTextEdit::textChanged, this, &OnboardingPage4View::editorChanged);
    // Called what the settings window calls the same text; the page's question describes it.
    const auto nameEditor = [this, texts] {
        m_editor->setAccessibleName(
            texts->localizedString(QStringLiteral("settings.transcription.terms_commonly_used")));
        m_editor->setAccessibleDescription(texts->localizedString(QStringLiteral("onboarding.page4.special_terms")));
    };
    nameEditor();
    connect(texts, &LocalizationManager::changed, m_editor, nameEditor);
    if (m_settings)
        connect(m_settings, &Settings::termsCommonlyUsedChanged, this, &OnboardingPage4View::settingChanged);
}

void OnboardingPage4View::editorChanged()
{
    if (!m_settings)
        return;
    // Written as typed: no trimming, an empty editor stores "".
    m_settings->setTermsCommonlyUsed(m_editor->toPlainText());
}

void OnboardingPage4View::settingChanged()
{
    // Another view (the settings window) may change the terms too.
    if (m_editor->toPlainText() != m_settings->termsCommonlyUsed()) {
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(m_settings->termsCommonlyUsed());
        spaceLines(m_editor);
    }
    // The manager saves the record as the settings' delayed save last wrote
    // it: bring that save forward so the store holds this change now.
    m_settings->flushPendingSave();
    m_services.settings().save();
}
