#pragma once

// The column beside the wizard's pages that ticks off the steps passed: a
// title and one row per step, a ticked box and primary text once the user is
// past that step's page, an empty box and secondary text before.

#include "onboarding/OnboardingWizardModel.h"

#include <QList>
#include <QWidget>

class LocalizationManager;
class LocalizedText;
class QLabel;

class OnboardingChecklistView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 240;

    OnboardingChecklistView(int currentPage, LocalizationManager &localization, QWidget *parent = nullptr);

    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);

    // The items on show, in order.
    QList<OnboardingChecklistItem> items() const { return onboardingChecklistItems(m_currentPage); }
    QLabel *symbolLabel(int index) const { return m_rows.value(index).symbol; }
    LocalizedText *textLabel(int index) const { return m_rows.value(index).text; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Row
    {
        QLabel *symbol = nullptr;
        LocalizedText *text = nullptr;
    };
    void refresh();

    int m_currentPage;
    QList<Row> m_rows;
};
