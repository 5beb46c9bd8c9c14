#include "ui/shell/ShellPlaceholders.h"

#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "queue/VideoQueueManager.h"
#include "shell/ReviewSheetInputs.h"
#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingWizard.h"
#include "ui/review/CategorizeVideosSummaryView.h"
#include "ui/shell/ShellStyle.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

QString text(const char *key)
{
    return LocalizationManager::shared().localizedString(QString::fromLatin1(key));
}

QDialog *makeSheet(QWidget *parent, const char *objectName)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

QLabel *headline(const QString &title, QWidget *parent)
{
    parent->setWindowTitle(title);
    auto *label = new QLabel(title, parent);
    label->setFont(Theme::font(Theme::TextStyle::headline));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A titled sheet that says its part is still to come, with a button that closes it.
QDialog *titledPlaceholder(const char *objectName, const char *titleKey, QWidget *parent)
{
    QDialog *dialog = makeSheet(parent, objectName);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    column->addWidget(headline(text(titleKey), dialog));
    auto *note = new QLabel(text("main.placeholder.not_ready"), dialog);
    note->setWordWrap(true);
    makeSecondaryText(note);
    column->addWidget(note);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    auto *close = new QPushButton(text("common.close"), dialog);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    column->addLayout(row);
    dialog->setMinimumWidth(420);
    return dialog;
}

QString describeFlow(const std::optional<CategorizationFlowState> &state)
{
    QString line = ReviewSheetInputs::flowStateName(state);
    if (!state)
        return line;
    if (const TranscriptionProgress *progress = state->transcriptionProgress())
        line += QStringLiteral(": %1 / %2, %3").arg(progress->currentVideoIndex).arg(progress->totalVideos).arg(progress->currentVideoName);
    else if (const ApplyProgress *apply = state->applyProgress())
        line += QStringLiteral(": %1 / %2, %3").arg(apply->currentIndex).arg(apply->totalCount).arg(apply->targetPath);
    else if (const QStringList *errors = state->errors())
        line += QStringLiteral(":\n") + errors->join(QLatin1Char('\n'));
    return line;
}

} // namespace

QDialog *makeHelpSheet(QWidget *parent)
{
    return titledPlaceholder("helpSheet", "menu.quillmoor_help", parent);
}

QDialog *makeOnboardingSheet(Settings *settings, QWidget *parent)
{
    if (!settings)
        return makeSheet(parent, "onboardingSheet");
    // Finishing turns the wizard off itself; the main window has nothing to add.
    auto *wizard = new OnboardingWizard(settings, [] {}, OnboardingWizardModel::kStandardPageCount, parent);
    wizard->setObjectName(QStringLiteral("onboardingSheet"));
    return wizard;
}

QDialog *makeLoginSheet(QuillmoorAPIClient *client, QuillmoorAuthManager *auth, QWidget *parent)
{
    QDialog *dialog = makeSheet(parent, "loginSheet");
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    column->addWidget(headline(text("menu.login"), dialog));
    auto *form = new QFormLayout();
    auto *email = new QLineEdit(dialog);
    email->setObjectName(QStringLiteral("email"));
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    auto *password = new QLineEdit(dialog);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(text("main.sign_in_placeholder.email"), email);
    form->addRow(text("main.sign_in_placeholder.password"), password);
    column->addLayout(form);
    auto *problem = new QLabel(dialog);
    problem->setObjectName(QStringLiteral("problem"));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    QPalette red = problem->palette();
    red.setColor(QPalette::WindowText, Theme::color(ThemeColor::red, red));
    problem->setPalette(red);
    problem->hide();
    column->addWidget(problem);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    auto *cancel = new QPushButton(text("common.cancel"), dialog);
    auto *signIn = new QPushButton(text("main.sign_in_placeholder.sign_in"), dialog);
    signIn->setObjectName(QStringLiteral("signIn"));
    signIn->setDefault(true);
    makeProminent(signIn);
    row->addWidget(cancel);
    row->addWidget(signIn);
    column->addLayout(row);
    dialog->setMinimumWidth(420);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    QPointer<QuillmoorAPIClient> target(client ? client : &QuillmoorAPIClient::shared());
    QPointer<QuillmoorAuthManager> manager(auth ? auth : &QuillmoorAuthManager::shared());
    QObject::connect(signIn, &QPushButton::clicked, dialog, [=] {
        const QString address = email->text().trimmed();
        const QString secret = password->text();
        signIn->setEnabled(false);
        problem->hide();
        auto attempt = [](QPointer<QDialog> dialog, QPointer<QuillmoorAPIClient> client,
                          QPointer<QuillmoorAuthManager> auth, QString address, QString secret) -> QCoro::Task<void> {
            QString failure;
            try {
                if (!client || !auth)
                    co_return;
                QCoro::Task<TokenData> login = client->login(address, secret);
                const TokenData tokens = co_await std::move(login);
                if (!auth)
                    co_return;
                QCoro::Task<void> store = auth->handleLoginSuccess(tokens);
                co_await std::move(store);
            } catch (const std::exception &error) {
                failure = describeError(error);
            }
            if (!dialog)
                co_return;
            if (failure.isEmpty()) {
                dialog->accept();
                co_return;
            }
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("problem"))) {
                label->setText(failure);
                label->show();
            }
            if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("signIn")))
                button->setEnabled(true);
        };
        fireAndForget(attempt(QPointer<QDialog>(dialog), target, manager, address, secret), QStringLiteral("sign-in"));
    });
    return dialog;
}

QDialog *makeReviewSheet(CategorizeVideosSummaryInputs inputs, bool hasContent, QWidget *parent)
{
    if (!hasContent) {
        QDialog *dialog = makeSheet(parent, "reviewSheet");
        dialog->setMinimumSize(CategorizeVideosSummaryView::kMinimumWidth, CategorizeVideosSummaryView::kMinimumHeight);
        dialog->resize(CategorizeVideosSummaryView::kIdealWidth, CategorizeVideosSummaryView::kIdealHeight);
        return dialog;
    }
    return new CategorizeVideosSummaryView(std::move(inputs), parent);
}
