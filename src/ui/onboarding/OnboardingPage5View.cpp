/*
 * Builds the whole page in its constructor: two opening texts, then one row for each entry of
 * kSteps. The texts come from pageText, which receives the localization manager, while the
 * numerals are looked up once through Qt's translator. The page owns all the labels as their
 * parent; the two lists only let the accessors find them by index.
 */
#include "ui/onboarding/OnboardingPage5View.h"

#include "ui/controls/LocalizedViews.h"
#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingWidgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kSpacing = 20;
constexpr int kNextStepsGap = 8;
constexpr int kStepSpacing = 12;
constexpr int kNumeralSpacing = 8;

struct Step
{
    const char *numeral;
    const char *key;
};

// QT_TRANSLATE_NOOP only marks the numeral for extraction and leaves the string as it is. The
// lookup happens in the constructor and must name the same context, "OnboardingPage5View". A
// further entry here gives a further row.
constexpr Step kSteps[] = {
    {QT_TRANSLATE_NOOP("OnboardingPage5View", "1."), "onboarding.page5.step1"},
    {QT_TRANSLATE_NOOP("OnboardingPage5View", "2."), "onboarding.page5.step2"},
    {QT_TRANSLATE_NOOP("OnboardingPage5View", "3."), "onboarding.page5.step3"},
};

} // namespace

OnboardingPage5View::OnboardingPage5View(LocalizationManager &localization, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingPage5"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(Onboarding::kPagePadding, Onboarding::kPagePadding, Onboarding::kPagePadding,
                              Onboarding::kPagePadding);
    stack->setSpacing(kSpacing);
    stack->addWidget(Onboarding::pageText(QStringLiteral("onboarding.page5.all_set"), &localization, this));
    auto *nextSteps = Onboarding::pageText(QStringLiteral("onboarding.page5.next_steps"), &localization, this);
    // With the stack's spacing this makes 20 + 8 = 28 pixels above the text.
    nextSteps->setContentsMargins(0, kNextStepsGap, 0, 0);
    stack->addWidget(nextSteps);

    auto *steps = new QVBoxLayout;
    steps->setSpacing(kStepSpacing);
    QFont numeralFont = Theme::systemFont(Onboarding::kTextSize, font());
    numeralFont.setWeight(QFont::Medium);
    for (const Step &step : kSteps) {
        auto *row = new QHBoxLayout;
        row->setSpacing(kNumeralSpacing);
        // The numerals are fixed texts that only the toolkit's own translations change.
        auto *numeral = new QLabel(QCoreApplication::translate("OnboardingPage5View", step.numeral), this);
        numeral->setTextFormat(Qt::PlainText);
        numeral->setFont(numeralFont);
        auto *text = Onboarding::pageText(QString::fromLatin1(step.key), &localization, this);
        // Both at the top, so the numeral sits on the text's first line.
        row->addWidget(numeral, 0, Qt::AlignTop);
        // The stretch of 1 gives the text all the width the numeral leaves, so it wraps within its
        // own column.
        row->addWidget(text, 1, Qt::AlignTop);
        steps->addLayout(row);
        // Both lists grow together, so an index means the same step in each. The accessors use
        // value(), which returns null for an index out of range.
        m_numerals.append(numeral);
        m_steps.append(text);
    }
    stack->addLayout(steps);
    stack->addStretch(1);
}
