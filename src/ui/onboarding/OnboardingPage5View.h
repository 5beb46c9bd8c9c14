#pragma once

// The closing page: a short confirmation and three numbered next steps. A
// long step wraps beside its numeral, which stays on the step's first line.

#include <QList>
#include <QWidget>

class LocalizationManager;
class LocalizedText;
class QLabel;

class OnboardingPage5View : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingPage5View(LocalizationManager &localization, QWidget *parent = nullptr);

    QLabel *numeralLabel(int index) const { return m_numerals.value(index); }
    LocalizedText *stepLabel(int index) const { return m_steps.value(index); }

private:
    QList<QLabel *> m_numerals;
    QList<LocalizedText *> m_steps;
};
