#pragma once

// The rules of the terms sheet: the two required acceptances and the optional
// tracking consent, sent to the backend; the sheet closes only once the
// backend has stored them.

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <optional>

class LocalizationManager;
class QuillmoorAPIClient;

struct AcceptTermsInputs
{
    QuillmoorAPIClient *client = nullptr;        // the shared client when null
    LocalizationManager *localization = nullptr; // the shared manager when null
    QUrl termsURL;                               // AccountPages' when empty
    QUrl privacyURL;
};

class AcceptTermsModel : public QObject
{
    Q_OBJECT
public:
    explicit AcceptTermsModel(AcceptTermsInputs inputs = {}, QObject *parent = nullptr);

    bool acceptedTerms() const { return m_acceptedTerms; }
    void setAcceptedTerms(bool accepted);
    bool acceptedPrivacy() const { return m_acceptedPrivacy; }
    void setAcceptedPrivacy(bool accepted);
    bool acceptedTracking() const { return m_acceptedTracking; }
    void setAcceptedTracking(bool accepted);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool isLoading() const { return m_isLoading; }

    // Checks all three boxes, then submits.
    void acceptAll();
    // Submits when both required boxes are checked; otherwise only the
    // "required" error shows.
    void accept();
    QCoro::Task<void> submitPreferences();

    // The two labels as Markdown, the page address put in for the
    // placeholder; shown with their links.
    QString termsLabel() const;
    QString privacyLabel() const;

signals:
    void changed();
    // The backend stored the choices: the sheet closes.
    void dismissRequested();

private:
    QString text(const QString &key) const;

    AcceptTermsInputs m_inputs;
    bool m_acceptedTerms = false;
    bool m_acceptedPrivacy = false;
    bool m_acceptedTracking = false;
    std::optional<QString> m_errorMessage;
    bool m_isLoading = false;
};
