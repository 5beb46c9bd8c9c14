/*
 * Builds a window-modal sheet that shows the state of an AcceptTermsModel and passes the user's
 * input on to it. A toggled box or a clicked button calls a model slot, and the model's changed
 * signal leads back to refresh, which sets the boxes, the busy state, the error and the height. A
 * language change runs retranslate, which ends in refresh because new texts can wrap to another
 * height. The model's dismissRequested signal closes the sheet, while reject and closeEvent are
 * overridden to keep it open.
 */
#include "ui/account/AcceptTermsDialog.h"

#include "controls/Links.h"
#include "controls/MarkdownRenderer.h"
#include "foundation/LocalizationManager.h"
#include "ui/account/AccountWidgets.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/Theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 32;
constexpr int kSpacing = 24;

// A label beside a text-less check box (a check box cannot show links); a
// click on a link opens the page.
QLabel *boxLabel(QCheckBox *box, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    // With this set to true QLabel would open the link itself and not emit linkActivated, so the
    // handler below would not run.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setBuddy(box);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString &href) { openExternalLink(href); });
    return label;
}

QHBoxLayout *boxRow(QCheckBox *box, QLabel *label)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(6);
    // Top alignment keeps the box beside the first line when the label wraps; the label's stretch
    // gives it the rest of the width.
    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return row;
}

} // namespace

// m_inputs is declared before m_model, so the moved inputs are in place when the model is built
// from them.
AcceptTermsDialog::AcceptTermsDialog(AcceptTermsInputs inputs, QWidget *parent)
    : QDialog(parent)
    , m_inputs(std::move(inputs))
    , m_model(new AcceptTermsModel(m_inputs, this))
{
    setObjectName(QStringLiteral("acceptTermsSheet"));
    setWindowModality(Qt::WindowModal);
    // The caller must supply a localization: it is dereferenced for the title below, and the
    // assertion is checked in debug builds only.
    Q_ASSERT(m_inputs.localization);
    LocalizationManager *texts = m_inputs.localization;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);

    auto *header = new QVBoxLayout();
    header->setSpacing(8);
    header->addWidget(symbolLabel(QStringLiteral("doc.text.fill"), 48, ThemeColor::accent, this), 0, Qt::AlignHCenter);
    auto *title = new LocalizedText(QStringLiteral("accept_terms.title"), *texts, this);
    QFont titleFont = Theme::systemFont(17, title->font());
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    header->addWidget(title);
    auto *subtitle = new LocalizedText(QStringLiteral("accept_terms.subtitle"), *texts, this);
    subtitle->setFont(Theme::font(Theme::TextStyle::subheadline, subtitle->font()));
    Theme::applyTextRole(subtitle, ThemeColor::secondaryText);
    subtitle->setAlignment(Qt::AlignHCenter);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto *boxes = new QVBoxLayout();
    boxes->setSpacing(16);
    m_terms = new QCheckBox(this);
    m_terms->setObjectName(QStringLiteral("termsBox"));
    m_termsLabel = boxLabel(m_terms, this);
    boxes->addLayout(boxRow(m_terms, m_termsLabel));
    m_privacy = new QCheckBox(this);
    m_privacy->setObjectName(QStringLiteral("privacyBox"));
    m_privacyLabel = boxLabel(m_privacy, this);
    boxes->addLayout(boxRow(m_privacy, m_privacyLabel));
    m_tracking = new QCheckBox(this);
    m_tracking->setObjectName(QStringLiteral("trackingBox"));
    m_trackingLabel = boxLabel(m_tracking, this);
    // This text does not go through the Markdown renderer, so any markup in a translation shows
    // literally.
    m_trackingLabel->setTextFormat(Qt::PlainText);
    boxes->addLayout(boxRow(m_tracking, m_trackingLabel));
    column->addLayout(boxes);

    m_error = new ErrorRow(this);
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_acceptAll = new BusyButton(0.8, this);
    m_acceptAll->setObjectName(QStringLiteral("acceptAllButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise. With both turned off,
    // Return does not press either of them by default.
    m_acceptAll->setAutoDefault(false);
    m_acceptAll->setMinimumWidth(100);
    Theme::styleButton(m_acceptAll, Theme::ButtonRole::prominent);
    buttons->addWidget(m_acceptAll);
    m_accept = new QPushButton(this);
    m_accept->setObjectName(QStringLiteral("acceptButton"));
    m_accept->setAutoDefault(false);
    m_accept->setMinimumWidth(80);
    buttons->addWidget(m_accept);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(m_terms, &QCheckBox::toggled, m_model, &AcceptTermsModel::setAcceptedTerms);
    connect(m_privacy, &QCheckBox::toggled, m_model, &AcceptTermsModel::setAcceptedPrivacy);
    connect(m_tracking, &QCheckBox::toggled, m_model, &AcceptTermsModel::setAcceptedTracking);
    connect(m_acceptAll, &QPushButton::clicked, m_model, &AcceptTermsModel::acceptAll);
    connect(m_accept, &QPushButton::clicked, m_model, &AcceptTermsModel::accept);
    connect(m_model, &AcceptTermsModel::changed, this, &AcceptTermsDialog::refresh);
    // Closes with the accepted result and does not pass through the overridden reject.
    connect(m_model, &AcceptTermsModel::dismissRequested, this, [this] { QDialog::accept(); });
    connect(texts, &LocalizationManager::changed, this, &AcceptTermsDialog::retranslate);
    // Has to come last: it writes to the widgets made above, and through refresh it also gives the
    // sheet its first state and size.
    retranslate();
}

// QDialog routes Escape here, so the empty body is what disables that key.
void AcceptTermsDialog::reject()
{
    // No way out but an accepted answer.
}

void AcceptTermsDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

void AcceptTermsDialog::retranslate()
{
    const LocalizationManager &texts = *m_inputs.localization;
    setWindowTitle(texts.localizedString(QStringLiteral("accept_terms.title")));
    // Markdown links, values escaped by the renderer's safe mode.
    m_termsLabel->setText(MarkdownRenderer::toHtml(m_model->termsLabel()));
    m_privacyLabel->setText(MarkdownRenderer::toHtml(m_model->privacyLabel()));
    m_trackingLabel->setText(texts.localizedString(QStringLiteral("accept_terms.tracking_label")));
    // The boxes have no text of their own, so assistive tools need a name. It is the model's label
    // before toHtml, without the tags the conversion adds.
    m_terms->setAccessibleName(m_model->termsLabel());
    m_privacy->setAccessibleName(m_model->privacyLabel());
    m_tracking->setAccessibleName(m_trackingLabel->text());
    m_acceptAll->setCaption(texts.localizedString(QStringLiteral("accept_terms.accept_all_button")));
    m_accept->setText(texts.localizedString(QStringLiteral("accept_terms.accept_button")));
    refresh();
}

void AcceptTermsDialog::refresh()
{
    const AcceptTermsModel &m = *m_model;
    for (auto [box, value] : {std::pair{m_terms, m.acceptedTerms()}, std::pair{m_privacy, m.acceptedPrivacy()},
                              std::pair{m_tracking, m.acceptedTracking()}}) {
        // setChecked would emit toggled and call the model's setter again from within its own
        // changed signal. Blocked, a value set by the model reaches the box without an echo.
        const QSignalBlocker quiet(box);
        box->setChecked(value);
        box->setEnabled(!m.isLoading());
    }
    m_acceptAll->setBusy(m.isLoading());
    m_acceptAll->setEnabled(!m.isLoading());
    m_accept->setEnabled(!m.isLoading());
    m_error->setVisible(m.errorMessage().has_value());
    m_error->setMessage(m.errorMessage().value_or(QString()));
    setFixedWidth(kWidth);
    layout()->activate();
    // The wrapped labels make the height depend on the width: at 450, less two margins of 32, the
    // content gets 386. The layout is activated first so that new texts and a shown or hidden
    // error count. A layout without height-for-width gives -1, and the size hint is used instead.
    const int height = layout()->totalHeightForWidth(kWidth);
    setFixedHeight(height > 0 ? height : layout()->sizeHint().height());
}
