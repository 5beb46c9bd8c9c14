/*
 * Shows the account held by an AccountModel and turns clicks into calls on it. The model's changed
 * signal runs refresh, which chooses the visible widgets and, from a flag in the model, requests
 * or withdraws the deletion sheet in a SheetQueue. Confirming that sheet starts the model's
 * deletion; the dialog stays open, and later refreshes hand it the current e-mail and error. View
 * and dialog each follow language changes through their own retranslate.
 */
#include "ui/account/AccountView.h"

#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "ui/account/AccountWidgets.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/SheetQueue.h"
#include "ui/controls/Theme.h"
#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Identifies the sheet in the queue; request and withdraw must use the same value, or the
// withdrawal would miss the sheet.
const char *kDeleteSheet = "deleteAccount";

LocalizedText *headline(const QString &key, LocalizationManager *texts, QWidget *parent)
{
    auto *label = new LocalizedText(key, *texts, parent);
    label->setFont(Theme::font(Theme::TextStyle::headline, label->font()));
    return label;
}

QHBoxLayout *centred(QWidget *widget, int top)
{
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, top, 0, 0);
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    return row;
}

} // namespace

// A queue given by the context is used as it is; otherwise the view makes one as its own child.
// The model starts as null because its inputs must first be completed in the body.
AccountView::AccountView(SettingsPaneContext context, AccountInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_model(nullptr)
    , m_sheets(m_context.sheets ? m_context.sheets : new SheetQueue(this))
{
    setObjectName(QStringLiteral("accountView"));
    // Inputs the caller left empty are taken from the window context, while given ones win. The
    // code reads m_context because the context parameter has been moved from.
    if (!inputs.localization)
        inputs.localization = &m_context.window.texts();
    if (!inputs.center)
        inputs.center = &m_context.window.notifications();
    if (!inputs.client)
        inputs.client = m_context.window.client;
    if (!inputs.auth)
        inputs.auth = m_context.window.auth;
    if (!inputs.windows)
        inputs.windows = m_context.window.windows;
    m_model = new AccountModel(inputs, this);
    LocalizationManager *texts = &m_context.window.texts();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    layout->addWidget(form);
    QVBoxLayout *column = form->addSection(QString(), 12, texts);
    QWidget *box = column->parentWidget();

    auto *emailBlock = new QVBoxLayout();
    emailBlock->setSpacing(8);
    emailBlock->addWidget(headline(QStringLiteral("settings.account.email"), texts, box));
    auto *emailRow = new QHBoxLayout();
    emailRow->setContentsMargins(0, 4, 0, 4);
    m_email = new QLabel(box);
    m_email->setObjectName(QStringLiteral("accountEmail"));
    // Plain text keeps QLabel from guessing at rich text, so an address with markup characters
    // shows as it is.
    m_email->setTextFormat(Qt::PlainText);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    emailRow->addWidget(m_email, 1);
    m_checking = new BusyIndicator(16, box);
    m_checking->setObjectName(QStringLiteral("statusChecking"));
    m_success = symbolLabel(QStringLiteral("checkmark.circle.fill"), 16, ThemeColor::green, box);
    m_success->setObjectName(QStringLiteral("statusSuccess"));
    m_failed = symbolLabel(QStringLiteral("xmark.circle.fill"), 16, ThemeColor::red, box);
    m_failed->setObjectName(QStringLiteral("statusFailed"));
    // The casts give the list one element type. All three indicators share the row, and refresh
    // shows at most one of them.
    for (QWidget *indicator :
         {static_cast<QWidget *>(m_checking), static_cast<QWidget *>(m_success), static_cast<QWidget *>(m_failed)})
        emailRow->addWidget(indicator, 0, Qt::AlignVCenter);
    emailBlock->addLayout(emailRow);
    column->addLayout(emailBlock);

    auto *serverBlock = new QVBoxLayout();
    serverBlock->setSpacing(8);
    serverBlock->addWidget(headline(QStringLiteral("settings.account.server"), texts, box));
    // Read once, at construction: neither refresh nor retranslate sets this text again.
    m_server = new QLabel(m_model->serverText(), box);
    m_server->setObjectName(QStringLiteral("accountServer"));
    m_server->setTextFormat(Qt::PlainText);
    m_server->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_server->setContentsMargins(0, 4, 0, 4);
    serverBlock->addWidget(m_server);
    column->addLayout(serverBlock);

    m_note = new QWidget(box);
    m_note->setObjectName(QStringLiteral("notSignedInNote"));
    auto *note = new QHBoxLayout(m_note);
    note->setContentsMargins(0, 8, 0, 8);
    note->addWidget(symbolLabel(QStringLiteral("info.circle"), 16, ThemeColor::secondaryText, m_note), 0,
                    Qt::AlignVCenter);
    auto *noteText = new LocalizedText(QStringLiteral("settings.account.not_logged_in"), *texts, m_note);
    Theme::applyTextRole(noteText, ThemeColor::secondaryText);
    note->addWidget(noteText, 1);
    column->addWidget(m_note);

    m_logout = new QPushButton(box);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setAutoDefault(false);
    Theme::applyTextRole(m_logout, ThemeColor::red);
    m_login = new QPushButton(box);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setAutoDefault(false);
    Theme::styleButton(m_login, Theme::ButtonRole::prominent);
    auto *accountButtons = new QHBoxLayout();
    accountButtons->setContentsMargins(0, 12, 0, 0);
    accountButtons->addStretch(1);
    // Both buttons sit between the same two stretches. refresh shows exactly one of them, and a
    // hidden widget takes no room, so the visible one is centred.
    accountButtons->addWidget(m_logout);
    accountButtons->addWidget(m_login);
    accountButtons->addStretch(1);
    column->addLayout(accountButtons);
    m_delete = new QPushButton(box);
    m_delete->setObjectName(QStringLiteral("deleteAccountButton"));
    m_delete->setAutoDefault(false);
    Theme::applyTextRole(m_delete, ThemeColor::red);
    column->addLayout(centred(m_delete, 8));

    connect(m_login, &QPushButton::clicked, m_model, &AccountModel::login);
    // The handler does not use the result of logout; the view is redrawn when the model emits
    // changed.
    connect(m_logout, &QPushButton::clicked, this,
            [this] { fireAndForget(m_model->logout(), QStringLiteral("AccountView.logout")); });
    // The click only sets the flag; refresh opens the sheet from it. The model thus stays the one
    // place that says whether the sheet is wanted.
    connect(m_delete, &QPushButton::clicked, this, [this] { m_model->setShowingDeleteAccountDialog(true); });
    connect(m_model, &AccountModel::loginRequested, this, [this] {
        // showLogin may be unset, in which case the model's request has no effect here.
        if (m_context.showLogin)
            m_context.showLogin();
    });
    connect(m_model, &AccountModel::changed, this, &AccountView::refresh);
    connect(texts, &LocalizationManager::changed, this, &AccountView::retranslate);
    // The connections are made and the widgets filled before appear is called, so a change the
    // model reports from there already finds a complete view.
    retranslate();
    // The view exists only while its tab shows: this is the tab coming into view.
    m_model->appear();
}

// Gives the indicator refresh has left showing, or null when there is none, as when signed out. It
// asks isHidden because isVisible is also false while a parent is not shown, which would hide the
// real choice.
QWidget *AccountView::statusIndicator() const
{
    for (QWidget *indicator :
         {static_cast<QWidget *>(m_checking), static_cast<QWidget *>(m_success), static_cast<QWidget *>(m_failed)})
        if (!indicator->isHidden())
            return indicator;
    return nullptr;
}

// Sets the button texts only; the headlines and the note are LocalizedText objects that were given
// their key and the manager.
void AccountView::retranslate()
{
    const LocalizationManager &texts = m_context.window.texts();
    m_login->setText(texts.localizedString(QStringLiteral("settings.account.login_button")));
    m_logout->setText(texts.localizedString(QStringLiteral("settings.account.logout_button")));
    m_delete->setText(texts.localizedString(QStringLiteral("settings.account.delete_account_button")));
    refresh();
}

// Derives everything from the model's current state, so it can run at any time after construction
// and as often as needed.
void AccountView::refresh()
{
    const bool signedIn = m_model->isSignedIn();
    m_email->setText(m_model->userEmail());
    Theme::applyTextRole(m_email, signedIn ? ThemeColor::primaryText : ThemeColor::secondaryText);
    const AccountModel::ConnectionStatus status = m_model->connectionStatus();
    // The status counts only while signed in, so one left from an earlier sign-in does not show.
    // Signed in with status failed, for example, only the red mark is visible.
    m_checking->setVisible(signedIn && status == AccountModel::ConnectionStatus::checking);
    m_success->setVisible(signedIn && status == AccountModel::ConnectionStatus::success);
    m_failed->setVisible(signedIn && status == AccountModel::ConnectionStatus::failed);
    m_note->setVisible(!signedIn);
    m_login->setVisible(!signedIn);
    m_logout->setVisible(signedIn);
    m_delete->setVisible(signedIn);
    // This runs at every refresh, so while the flag is set the same id is requested again each
    // time, and the queue is relied on to take such repeats.
    if (m_model->showingDeleteAccountDialog())
        presentDeleteDialog();
    else
        m_sheets->withdraw(QString::fromLatin1(kDeleteSheet));
    // The current sheet may be absent or of another kind; the cast gives null for both. An open
    // deletion dialog gets a late e-mail or a deletion error this way.
    if (auto *dialog = qobject_cast<DeleteAccountDialog *>(m_sheets->current())) {
        dialog->setEmail(m_model->userEmail());
        dialog->setErrorMessage(m_model->deleteErrorMessage());
    }
}

void AccountView::presentDeleteDialog()
{
    // The model is a child of the view, but a queue from the context can outlive both. The
    // callbacks therefore hold a guarded pointer, which turns null when the model is destroyed,
    // and do not capture the view.
    QPointer<AccountModel> model(m_model);
    LocalizationManager *texts = &m_context.window.texts();
    m_sheets->request({QString::fromLatin1(kDeleteSheet),
                       {},
                       [model, texts](QWidget *window) -> QDialog * {
                           // A request may be served after the view is gone; there is then no
                           // account to ask about and no dialog is made.
                           if (!model)
                               return nullptr;
                           return new DeleteAccountDialog(
                               model->userEmail(),
                               [model] {
                                   // Checked again at the click, because the model can be
                                   // destroyed while the dialog is open.
                                   if (model)
                                       fireAndForget(model->deleteAccount(),
                                                     QStringLiteral("AccountView.deleteAccount"));
                               },
                               [] {}, *texts, window);
                       },
                       [model](bool) {
                           // Clears the flag whatever the argument says. Left set, it would make
                           // the next refresh request the sheet again.
                           if (model)
                               model->setShowingDeleteAccountDialog(false);
                       },
                       {}});
}

// The two actions are moved into the base class, which owns the buttons; this class adds the error
// line and the texts.
DeleteAccountDialog::DeleteAccountDialog(QString email, std::function<void()> onDelete, std::function<void()> onCancel,
                                         LocalizationManager &localization, QWidget *parent)
    : ConfirmationSheet(kWidth, Role::destructive, std::move(onDelete), std::move(onCancel), parent)
    , m_email(std::move(email))
    , m_localization(&localization)
    , m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("deleteAccountDialog"));
    setSymbol(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::red);
    setConfirmMinimumWidth(200);
    // The deletion reports back through the presenter; the dialog stays.
    setClosesOnConfirm(false);
    m_error->setObjectName(QStringLiteral("deleteError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignHCenter);
    m_error->setFont(Theme::font(Theme::TextStyle::caption, m_error->font()));
    Theme::applyTextRole(m_error, ThemeColor::red);
    // Hidden, the line takes no room in the layout until setErrorMessage shows it.
    m_error->hide();
    extraLines()->addWidget(m_error);
    build();
    connect(m_localization, &LocalizationManager::changed, this, &DeleteAccountDialog::retranslate);
    retranslate();
}

// No message hides and empties the line, which also removes the error of an earlier attempt. A
// message that is present but empty still shows the line. The height is fitted afterwards because
// both visibility and wrapping change it.
void DeleteAccountDialog::setErrorMessage(const std::optional<QString> &message)
{
    m_error->setVisible(message.has_value());
    m_error->setText(message.value_or(QString()));
    fitHeight();
}

void DeleteAccountDialog::setEmail(const QString &email)
{
    // refresh passes the e-mail on every model change, so an equal value returns early and spares
    // the texts and the height a rebuild.
    if (email == m_email)
        return;
    m_email = email;
    retranslate();
}

void DeleteAccountDialog::retranslate()
{
    // The manager is held by a guarded pointer; once it is destroyed, the key itself is shown
    // instead of a translation.
    const auto text = [this](const char *key) {
        return m_localization ? m_localization->localizedString(QString::fromLatin1(key)) : QString::fromLatin1(key);
    };
    setWindowTitle(text("settings.account.delete_account.dialog.title"));
    titleLabel()->setText(text("settings.account.delete_account.dialog.title"));
    // The address is filled in after translation, so each language can place it freely: with
    // m_email "ann", a body of "Delete {email}?" becomes "Delete ann?".
    bodyLabel()->setText(
        fillPlaceholders(text("settings.account.delete_account.dialog.body"), {{QStringLiteral("{email}"), m_email}}));
    cancelButton()->setText(text("settings.account.delete_account.dialog.cancel_button"));
    confirmButton()->setText(text("settings.account.delete_account.dialog.confirm_button"));
    // The new texts may wrap to a different number of lines.
    fitHeight();
}
