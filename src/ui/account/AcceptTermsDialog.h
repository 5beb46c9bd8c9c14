#pragma once

// The terms sheet over the sign-in sheet: two required acceptances with links
// to the website's pages, an optional tracking consent, "accept all" and
// "accept". It cannot be dismissed: Escape and the close button do nothing;
// it closes once the backend has stored the choices.

#include "account/AcceptTermsModel.h"

#include <QDialog>

class BusyButton;
class ErrorRow;
class QCheckBox;
class QLabel;
class QPushButton;

class AcceptTermsDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 450;

    // The inputs name the localization (always given); the client and the
    // pages are the model's defaults when empty.
    explicit AcceptTermsDialog(AcceptTermsInputs inputs, QWidget *parent = nullptr);

    AcceptTermsModel *model() const { return m_model; }
    QCheckBox *termsBox() const { return m_terms; }
    QCheckBox *privacyBox() const { return m_privacy; }
    QCheckBox *trackingBox() const { return m_tracking; }
    QLabel *termsLabel() const { return m_termsLabel; }
    QLabel *privacyLabel() const { return m_privacyLabel; }
    BusyButton *acceptAllButton() const { return m_acceptAll; }
    QPushButton *acceptButton() const { return m_accept; }
    ErrorRow *errorRow() const { return m_error; }

    // The user cannot leave without an answer.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void retranslate();

    AcceptTermsInputs m_inputs;
    AcceptTermsModel *m_model;
    QCheckBox *m_terms = nullptr;
    QCheckBox *m_privacy = nullptr;
    QCheckBox *m_tracking = nullptr;
    QLabel *m_termsLabel = nullptr;
    QLabel *m_privacyLabel = nullptr;
    QLabel *m_trackingLabel = nullptr;
    BusyButton *m_acceptAll = nullptr;
    QPushButton *m_accept = nullptr;
    ErrorRow *m_error = nullptr;
};
