/*
 * Holds the choices made on the terms sheet and submits them. The setters record a choice and
 * announce it through changed(); acceptAll and accept both lead to submitPreferences, which ends
 * in dismissRequested or in an error message. While a request runs, the loading flag makes both
 * accept methods do nothing.
 */
#include "account/AcceptTermsModel.h"

#include "account/AccountPages.h"
#include "backend/QuillmoorAPIClient.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

AcceptTermsModel::AcceptTermsModel(AcceptTermsInputs inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
{
    // Defaults are filled in once here, so the labels can use the addresses without testing for
    // empty ones.
    if (m_inputs.termsURL.isEmpty())
        m_inputs.termsURL = AccountPages::termsAndConditionsPageURL();
    if (m_inputs.privacyURL.isEmpty())
        m_inputs.privacyURL = AccountPages::privacyPolicyPageURL();
}

QString AcceptTermsModel::text(const QString &key) const
{
    const LocalizationManager &lookup = m_inputs.localization ? *m_inputs.localization : LocalizationManager::shared();
    return lookup.localizedString(key);
}

void AcceptTermsModel::setAcceptedTerms(bool accepted)
{
    // Setting the same value emits nothing, so a view that writes its state back on changed() does
    // not loop.
    if (m_acceptedTerms == accepted)
        return;
    m_acceptedTerms = accepted;
    emit changed();
}

void AcceptTermsModel::setAcceptedPrivacy(bool accepted)
{
    if (m_acceptedPrivacy == accepted)
        return;
    m_acceptedPrivacy = accepted;
    emit changed();
}

void AcceptTermsModel::setAcceptedTracking(bool accepted)
{
    if (m_acceptedTracking == accepted)
        return;
    m_acceptedTracking = accepted;
    emit changed();
}

void AcceptTermsModel::acceptAll()
{
    if (m_isLoading)
        return;
    m_acceptedTerms = m_acceptedPrivacy = m_acceptedTracking = true;
    emit changed();
    fireAndForget(submitPreferences(), QStringLiteral("AcceptTermsView.submitPreferences"));
}

void AcceptTermsModel::accept()
{
    if (m_isLoading)
        return;
    // Tracking is not tested, being optional: left unchecked, it is sent as false.
    if (!m_acceptedTerms || !m_acceptedPrivacy) {
        m_errorMessage = text(QStringLiteral("accept_terms.error.required"));
        emit changed();
        return;
    }
    fireAndForget(submitPreferences(), QStringLiteral("AcceptTermsView.submitPreferences"));
}

QCoro::Task<void> AcceptTermsModel::submitPreferences()
{
    // The model may be destroyed while the request runs. This pointer then turns null, and members
    // must not be touched after the await until it has been checked.
    QPointer<AcceptTermsModel> self(this);
    QuillmoorAPIClient *api = m_inputs.client ? m_inputs.client : &QuillmoorAPIClient::shared();
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    globalLog().logMessage(QStringLiteral("Submitting profile preferences"), LogSeverity::debug);
    // Read before the wait, as the setters still work while loading; a box changed meanwhile does
    // not alter this request.
    const bool terms = m_acceptedTerms;
    const bool privacy = m_acceptedPrivacy;
    const bool tracking = m_acceptedTracking;

    std::exception_ptr failure;
    try {
        QCoro::Task<ProfilePreferencesResponse> updating = api->updateProfilePreferences(terms, privacy, tracking);
        (void)co_await std::move(updating);
    } catch (...) {
        // Held so that logging and the state change happen after the handler.
        failure = std::current_exception();
    }
    if (!failure) {
        globalLog().logMessage(QStringLiteral("Profile preferences saved successfully"), LogSeverity::info);
        if (!self)
            co_return;
        emit dismissRequested();
        m_isLoading = false;
        emit changed();
        co_return;
    }
    // Logged before the check, since it touches no member and the failure matters even when the
    // sheet is gone.
    globalLog().logError({QStringLiteral("Failed to save profile preferences")}, failure);
    if (!self)
        co_return;
    // The server's own words are not shown.
    m_errorMessage = text(QStringLiteral("accept_terms.error.save_failed"));
    m_isLoading = false;
    emit changed();
}

QString AcceptTermsModel::termsLabel() const
{
    // The placeholder is part of the localized sentence, so each translation decides where the
    // link stands.
    return fillPlaceholders(text(QStringLiteral("accept_terms.accept_terms_and_conditions")),
                            {{QStringLiteral("{terms-and-conditions-link}"), m_inputs.termsURL.toString()}});
}

QString AcceptTermsModel::privacyLabel() const
{
    return fillPlaceholders(text(QStringLiteral("accept_terms.accept_privacy_policy")),
                            {{QStringLiteral("{privacy-policy-link}"), m_inputs.privacyURL.toString()}});
}
