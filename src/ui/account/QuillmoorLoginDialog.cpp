/*
 * Lays out the sign-in sheet and keeps it in step with a LoginModel that it owns. Edits and clicks
 * go to the model; its changed signal comes back to refresh, which sets the visible state from the
 * model alone. A language change runs retranslate, which ends in refresh as well. The first real
 * show starts the e-mail prefill, and a model that asks for the terms gets a second sheet through
 * presentTerms. The model's Google sign-in is cancelled both when the dialog finishes and when it
 * is destroyed.
 */
#include "ui/account/QuillmoorLoginDialog.h"

#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "ui/account/AcceptTermsDialog.h"
#include "ui/account/AccountWidgets.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/foundationviews/DesktopWidgets.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 30;
constexpr int kSpacing = 20;
constexpr int kLogoSize = 18;

// Google's button: its own colours on a light or a dark window, the logo and
// the caption on a rounded face.
class GoogleSignInButton : public QPushButton
{
public:
    explicit GoogleSignInButton(QWidget *parent) : QPushButton(parent)
    {
        setObjectName(QStringLiteral("googleButton"));
        // Push buttons in a QDialog are auto-default unless told otherwise, and with focus this
        // one would then take Return from the sign-in button.
        setAutoDefault(false);
        setMinimumHeight(40);
        setCursor(Qt::PointingHandCursor);
        const QString logo = applicationImagePath(QStringLiteral("GoogleLogo"));
        if (!logo.isEmpty())
            m_logo = QIcon(logo);
        QFont caption = Theme::systemFont(14, font());
        caption.setWeight(QFont::Medium);
        setFont(caption);
    }

protected:
    // Draws the whole button without calling the base class, so the disabled look has to be made
    // here too: the halved opacity applies to the face, border, logo and caption alike.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme::BrandButtonColors colours = Theme::googleButtonColors(palette());
        QPainterPath face;
        // The half-pixel inset keeps the one-pixel border inside the widget. At the minimum height
        // of 40, the radius of 20 rounds the ends almost to half circles.
        face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        painter.fillPath(face, colours.face);
        painter.setPen(QPen(colours.border, 1));
        painter.drawPath(face);

        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        // Logo, gap and caption are centred as one group. In a button 340 wide with a caption of
        // 150, the total is 18 + 12 + 150 = 180, so the logo starts at 80 and the caption at 110.
        // Without a logo its space is still kept.
        const int total = kLogoSize + 12 + textWidth;
        int x = (width() - total) / 2;
        const int y = height() / 2;
        if (!m_logo.isNull())
            painter.drawPixmap(QRect(x, y - kLogoSize / 2, kLogoSize, kLogoSize),
                               m_logo.pixmap(QSize(kLogoSize, kLogoSize), devicePixelRatioF()));
        x += kLogoSize + 12;
        painter.setPen(colours.text);
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QIcon m_logo;
};

// A line with "or" in the middle.
QWidget *orDivider(LocalizationManager *texts, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    // Two passes make the two lines, and the caption is added after the first so that it lands
    // between them. Both lines have stretch 1 and share the remaining width equally.
    for (int i = 0; i < 2; ++i) {
        auto *line = new QFrame(row);
        line->setFixedHeight(1);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The line is a one-pixel-high widget filled with its own Window colour, not a drawn
        // frame, so both the fill flag and the palette change are needed.
        line->setAutoFillBackground(true);
        QPalette p = line->palette();
        QColor c = Theme::color(ThemeColor::secondaryText, p);
        c.setAlphaF(0.3f);
        p.setColor(QPalette::Window, c);
        line->setPalette(p);
        layout->addWidget(line, 1);
        if (i == 0) {
            auto *text = new LocalizedText(QStringLiteral("login.or_divider"), *texts, row);
            text->setFont(Theme::font(Theme::TextStyle::caption, text->font()));
            Theme::applyTextRole(text, ThemeColor::secondaryText);
            text->setContentsMargins(8, 0, 8, 0);
            text->setWordWrap(false);
            layout->addWidget(text);
        }
    }
    return row;
}

LocalizedText *fieldLabel(const QString &key, LocalizationManager *texts, QWidget *parent)
{
    auto *label = new LocalizedText(key, *texts, parent);
    label->setFont(Theme::font(Theme::TextStyle::caption, label->font()));
    Theme::applyTextRole(label, ThemeColor::secondaryText);
    return label;
}

} // namespace

// The model is built from m_inputs, not from the moved-from parameter; this works because m_inputs
// is declared before m_model and so is initialised first. The rest builds the widgets from top to
// bottom, then connects them, then fills in texts and state.
QuillmoorLoginDialog::QuillmoorLoginDialog(LoginViewInputs inputs, QWidget *parent)
    : QDialog(parent)
    , m_inputs(std::move(inputs))
    , m_model(new LoginModel(m_inputs.login, this))
{
    setObjectName(QStringLiteral("loginSheet"));
    setWindowModality(Qt::WindowModal);
    Q_ASSERT(m_inputs.login.localization);
    LocalizationManager *texts = m_inputs.login.localization;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);

    auto *header = new QVBoxLayout();
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 0, 10);
    header->addWidget(symbolLabel(QStringLiteral("film.stack"), 48, ThemeColor::accent, this), 0, Qt::AlignHCenter);
    auto *title = new LocalizedText(QStringLiteral("login.app_title"), *texts, this);
    QFont large = Theme::systemFont(26, title->font());
    large.setBold(true);
    title->setFont(large);
    title->setAlignment(Qt::AlignHCenter);
    header->addWidget(title);
    column->addLayout(header);

    m_google = new GoogleSignInButton(this);
    column->addWidget(m_google);
    column->addWidget(orDivider(texts, this));

    auto *emailBlock = new QVBoxLayout();
    emailBlock->setSpacing(4);
    emailBlock->addWidget(fieldLabel(QStringLiteral("login.email_label"), texts, this));
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    emailBlock->addWidget(m_email);
    column->addLayout(emailBlock);

    auto *passwordBlock = new QVBoxLayout();
    passwordBlock->setSpacing(4);
    passwordBlock->addWidget(fieldLabel(QStringLiteral("login.password_label"), texts, this));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    // The icon is left empty here because refresh picks it to match whether the password is shown.
    m_visibility = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_visibility->setObjectName(QStringLiteral("passwordVisibility"));
    // QLineEdit shows its actions through tool buttons of its own, which exist only after
    // addAction; the cursor has to be set on those.
    for (QToolButton *button : m_password->findChildren<QToolButton *>())
        button->setCursor(Qt::PointingHandCursor);
    passwordBlock->addWidget(m_password);
    column->addLayout(passwordBlock);

    m_signIn = new BusyButton(0.8, this);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setMinimumHeight(36);
    // Return anywhere in the sheet is this button, and only while it is enabled.
    m_signIn->setDefault(true);
    // Auto-default as well as default: the other push buttons of this sheet have it off, so moving
    // the focus among them does not hand Return to another button.
    m_signIn->setAutoDefault(true);
    column->addWidget(m_signIn);

    m_forgot = new QPushButton(this);
    m_forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    m_forgot->setAutoDefault(false);
    m_forgot->setFlat(true);
    m_forgot->setCursor(Qt::PointingHandCursor);
    m_forgot->setFont(Theme::font(Theme::TextStyle::caption, m_forgot->font()));
    Theme::applyTextRole(m_forgot, ThemeColor::link);
    column->addWidget(m_forgot, 0, Qt::AlignHCenter);
    column->addWidget(orDivider(texts, this));

    m_signUp = new QPushButton(this);
    m_signUp->setObjectName(QStringLiteral("signUpButton"));
    m_signUp->setAutoDefault(false);
    m_signUp->setMinimumHeight(36);
    column->addWidget(m_signUp);

    // The panel and the error row below it are always part of the column. refresh shows or hides
    // them, and a hidden one takes no height.
    m_panel = new TintedFrame(ThemeColor::orange, 0.1, 8, this);
    m_panel->setObjectName(QStringLiteral("verificationPanel"));
    auto *panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(12, 12, 12, 12);
    panel->setSpacing(12);
    auto *panelTop = new QHBoxLayout();
    panelTop->addWidget(
        symbolLabel(QStringLiteral("envelope.badge.shield.half.filled"), 22, ThemeColor::orange, m_panel), 0,
        Qt::AlignVCenter);
    auto *panelTexts = new QVBoxLayout();
    panelTexts->setSpacing(4);
    auto *panelTitle = new LocalizedText(QStringLiteral("login.error.email_not_verified_title"), *texts, m_panel);
    panelTitle->setFont(Theme::font(Theme::TextStyle::headline, panelTitle->font()));
    panelTexts->addWidget(panelTitle);
    m_panelMessage = new LocalizedText(QStringLiteral("login.error.email_not_verified_message"), *texts, m_panel);
    m_panelMessage->setFont(Theme::font(Theme::TextStyle::caption, m_panelMessage->font()));
    Theme::applyTextRole(m_panelMessage, ThemeColor::secondaryText);
    panelTexts->addWidget(m_panelMessage);
    panelTop->addLayout(panelTexts, 1);
    panel->addLayout(panelTop);
    m_resend = new BusyButton(0.7, m_panel);
    m_resend->setObjectName(QStringLiteral("resendButton"));
    m_resend->setAutoDefault(false);
    m_resend->setMinimumHeight(32);
    panel->addWidget(m_resend);
    m_resendSuccessRow = new QWidget(m_panel);
    auto *success = new QHBoxLayout(m_resendSuccessRow);
    success->setContentsMargins(0, 0, 0, 0);
    const int caption = QFontMetrics(Theme::font(Theme::TextStyle::caption, font())).height();
    success->addWidget(
        symbolLabel(QStringLiteral("checkmark.circle.fill"), caption, ThemeColor::green, m_resendSuccessRow), 0,
        Qt::AlignVCenter);
    m_resendSuccess = new QLabel(m_resendSuccessRow);
    m_resendSuccess->setObjectName(QStringLiteral("resendSuccess"));
    m_resendSuccess->setTextFormat(Qt::PlainText);
    m_resendSuccess->setWordWrap(true);
    m_resendSuccess->setFont(Theme::font(Theme::TextStyle::caption, m_resendSuccess->font()));
    Theme::applyTextRole(m_resendSuccess, ThemeColor::green);
    success->addWidget(m_resendSuccess, 1);
    panel->addWidget(m_resendSuccessRow);
    column->addWidget(m_panel);

    m_error = new ErrorRow(this);
    column->addWidget(m_error);

    // Typing goes to the model first. When the model then emits changed, refresh finds the same
    // text in the field and leaves it alone, so the two do not chase each other.
    connect(m_email, &QLineEdit::textChanged, m_model, &LoginModel::setEmail);
    connect(m_password, &QLineEdit::textChanged, m_model, &LoginModel::setPassword);
    // The click only flips the flag in the model; the echo mode and the icon follow in refresh.
    connect(m_visibility, &QAction::triggered, this,
            [this] { m_model->setPasswordVisible(!m_model->isPasswordVisible()); });
    // The click handler does not wait for the sign-in. Its progress and outcome reach the sheet as
    // model state, read by refresh.
    connect(m_signIn, &QPushButton::clicked, this,
            [this] { fireAndForget(m_model->signIn(), QStringLiteral("QuillmoorLoginView.signIn")); });
    connect(m_google, &QPushButton::clicked, this, [this] {
        fireAndForget(m_model->signInWithGoogle(), QStringLiteral("QuillmoorLoginView.signInWithGoogle"));
    });
    connect(m_forgot, &QPushButton::clicked, m_model, &LoginModel::openPasswordReset);
    connect(m_signUp, &QPushButton::clicked, m_model, &LoginModel::openSignUp);
    connect(m_resend, &QPushButton::clicked, this, [this] {
        // The address of the failure the panel shows.
        fireAndForget(m_model->resendVerificationEmail(m_panelAddress),
                      QStringLiteral("QuillmoorLoginView.resendVerificationEmail"));
    });
    connect(m_model, &LoginModel::changed, this, &QuillmoorLoginDialog::refresh);
    // accept also emits finished, so a dismissal by the model passes through the cancelling
    // connection below, just like Escape.
    connect(m_model, &LoginModel::dismissRequested, this, &QDialog::accept);
    // However the sheet goes, a Google sign-in waiting for the browser ends.
    connect(this, &QDialog::finished, m_model, &LoginModel::cancelGoogleSignIn);
    connect(texts, &LocalizationManager::changed, this, &QuillmoorLoginDialog::retranslate);

    // Has to come last: it ends in refresh, which uses nearly every widget made above and gives
    // the sheet its first visibility, enabled states and size.
    retranslate();
}

QuillmoorLoginDialog::~QuillmoorLoginDialog()
{
    // A dialog deleted while still open emits no finished signal, so the cancellation is repeated
    // here. The model is a child object and is still alive at this point.
    m_model->cancelGoogleSignIn();
}

// Defined here because the header only forward-declares TintedFrame, and turning its pointer into
// a QWidget pointer needs the full class.
QWidget *QuillmoorLoginDialog::verificationPanel() const
{
    return m_panel;
}

void QuillmoorLoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from the minimised state.
    // Together with m_shown this starts the prefill once per dialog, even if it is hidden and
    // shown again.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    fireAndForget(m_model->prefillEmail(), QStringLiteral("QuillmoorLoginView.prefillEmail"));
}

// Sets the texts that belong to plain widgets and to the BusyButtons; the LocalizedText labels are
// given their keys at construction and are not touched here. The refresh at the end also fits the
// height, since another language can wrap differently.
void QuillmoorLoginDialog::retranslate()
{
    const LocalizationManager &texts = *m_inputs.login.localization;
    setWindowTitle(texts.localizedString(QStringLiteral("login.app_title")));
    m_google->setText(texts.localizedString(QStringLiteral("login.continue_with_google")));
    m_google->setAccessibleName(m_google->text());
    m_email->setPlaceholderText(texts.localizedString(QStringLiteral("login.email_placeholder")));
    m_email->setAccessibleName(texts.localizedString(QStringLiteral("login.email_label")));
    m_password->setAccessibleName(texts.localizedString(QStringLiteral("login.password_label")));
    m_signIn->setCaption(texts.localizedString(QStringLiteral("login.sign_in_button")));
    m_forgot->setText(texts.localizedString(QStringLiteral("login.forgot_password_link")));
    m_signUp->setText(texts.localizedString(QStringLiteral("login.sign_up_button")));
    m_resend->setCaption(texts.localizedString(QStringLiteral("login.resend_verification_button")));
    refresh();
}

// Can run at any time and any number of times, since it derives what it shows from the model's
// current state. New visible state belongs here, not in the click handlers.
void QuillmoorLoginDialog::refresh()
{
    const LoginModel &m = *m_model;
    const bool loading = m.isLoading();
    // The text is set only when it differs, because QLineEdit::setText moves the cursor to the end
    // and would disturb someone typing in the middle.
    if (m_email->text() != m.email())
        m_email->setText(m.email());
    if (m_password->text() != m.password())
        m_password->setText(m.password());
    m_password->setEchoMode(m.isPasswordVisible() ? QLineEdit::Normal : QLineEdit::Password);
    m_visibility->setIcon(
        QIcon(SymbolIcons::pixmap(m.isPasswordVisible() ? QStringLiteral("eye.slash.fill") : QStringLiteral("eye.fill"),
                                  14, Theme::color(ThemeColor::secondaryText, palette()))));
    m_visibility->setText(m.isPasswordVisible() ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    m_visibility->setEnabled(!loading);
    m_email->setEnabled(!loading);
    m_password->setEnabled(!loading);
    // Google sign-in needs its configuration as well as an idle model; without it the button stays
    // dimmed.
    m_google->setEnabled(!loading && m.isGoogleSignInConfigured());
    m_signIn->setBusy(loading);
    // Uses the model's own condition for signing in. Since this is the default button, it decides
    // whether Return does anything too.
    m_signIn->setEnabled(m.canSignIn());
    m_forgot->setEnabled(!loading);
    m_signUp->setEnabled(!loading);

    const std::optional<QString> unverified = m.emailNotVerifiedForEmail();
    m_panel->setVisible(unverified.has_value());
    // Remembered for the resend button, because the e-mail field may be edited while the panel is
    // up. With no unverified address the old value stays, but the panel and its button are hidden.
    if (unverified)
        m_panelAddress = *unverified;
    m_resend->setBusy(m.isResendingVerification());
    m_resend->setEnabled(!m.isResendingVerification());
    m_resendSuccessRow->setVisible(m.resendSuccessMessage().has_value());
    m_resendSuccess->setText(m.resendSuccessMessage().value_or(QString()));

    m_error->setVisible(m.errorMessage().has_value());
    m_error->setMessage(m.errorMessage().value_or(QString()));

    // refresh runs on every change, so the m_terms check keeps a second terms sheet from opening
    // over the first. The QPointer becomes null once that sheet is deleted.
    if (m.showingAcceptTerms() && !m_terms)
        presentTerms();

    // Rows shown or hidden above change the height, so it is fitted last. Activating the layout
    // makes it take in those changes before it is asked how tall the wrapped texts are at 400
    // wide. The layout answers -1 if its height does not depend on width, and then the size hint
    // is used.
    setFixedWidth(kWidth);
    layout()->activate();
    const int height = layout()->totalHeightForWidth(kWidth);
    setFixedHeight(height > 0 ? height : layout()->sizeHint().height());
}

void QuillmoorLoginDialog::presentTerms()
{
    AcceptTermsInputs terms;
    // A client given just for the terms wins; otherwise the terms sheet shares the one used to
    // sign in.
    terms.client = m_inputs.termsClient ? m_inputs.termsClient : m_inputs.login.client;
    terms.localization = m_inputs.login.localization;
    auto *sheet = new AcceptTermsDialog(terms, this);
    // Stored before the sheet opens, so that a refresh arriving meanwhile already sees it.
    m_terms = sheet;
    // However the terms sheet goes, this one goes after it.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The sheet is still emitting its own signal, so it cannot be deleted on the spot.
        // deleteLater also leaves m_terms set while acceptTermsClosed runs, so a refresh caused by
        // that call does not open another sheet.
        sheet->deleteLater();
        m_model->acceptTermsClosed();
    });
    // open returns at once and leaves the event loop running; the answer arrives through the
    // finished connection above.
    sheet->open();
}
