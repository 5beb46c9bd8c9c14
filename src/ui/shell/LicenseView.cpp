/*
 * Shows a text file rendered as Markdown in a scroll area, with a spinner in its place until the
 * first read is done. Each show event starts a background read, and its result goes into
 * m_licenseContent, from which showContent builds a fresh page. A counter marks the newest read so
 * that a slower, older one cannot overwrite it. The spinner and the text are never switched in
 * place: the scroll area is given a whole new page each time.
 */
#include "ui/shell/LicenseView.h"

#include "controls/Links.h"
#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "shell/LicenseNotices.h"
#include "shell/QuillmoorApp.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

LicenseView::LicenseView(LocalizationManager &localization, QString path, QWidget *parent)
    : QWidget(parent)
    , m_localization(localization)
    , m_path(path.isEmpty() ? LicenseNotices::filePath() : std::move(path))
    , m_title(new QLabel(this))
    , m_scroll(new QScrollArea(this))
    , m_spinnerPage(nullptr)
    , m_ok(new QPushButton(this))
{
    setObjectName(QString::fromLatin1(WindowId::license));
    setWindowTitle(standardLocalizedString(QStringLiteral("license.title")));
    setFixedSize(kSize);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_title->setFont(Theme::font(Theme::TextStyle::headline));
    m_title->setContentsMargins(16, 12, 16, 12);
    column->addWidget(m_title);
    column->addWidget(divider(this));

    // The page follows the width of the viewport, so the text can wrap to it. The scroll bar is
    // kept visible at all times, so that width does not jump when the long text replaces the
    // spinner.
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setBackgroundRole(QPalette::Base);
    m_scroll->setAutoFillBackground(true);
    column->addWidget(m_scroll, 1);
    column->addWidget(divider(this));

    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(20, 12, 20, 12);
    buttons->addStretch(1);
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);
    // Return is the button's key, as in a dialog.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, m_ok, &QPushButton::click);
    }

    connect(&m_localization, &LocalizationManager::changed, this, &LicenseView::retranslate);
    // Comes before showContent because the spinner takes its accessible name from the title, which
    // has no text until now.
    retranslate();
    showContent();
}

LicenseView::~LicenseView() = default;

void LicenseView::retranslate()
{
    const LocalizationManager &texts = m_localization;
    m_title->setText(texts.localizedString(QStringLiteral("license.title")));
    m_ok->setText(texts.localizedString(QStringLiteral("common.ok")));
}

void LicenseView::showEvent(QShowEvent *event)
{
    // Runs on each show, so a window closed and opened again picks up a changed file. The earlier
    // text is not cleared and stays on screen until the new read is done.
    QWidget::showEvent(event);
    loadLicenseText();
}

void LicenseView::loadLicenseText()
{
    // Read on the worker pool (the spinner shows meanwhile); the latest read
    // is the one shown.
    const quint64 read = ++m_reads;
    // The values are passed as parameters, not captured: a coroutine keeps copies of its
    // parameters in its frame, while captures live in the lambda object, which is gone once this
    // function returns and the read is still running.
    auto load = [](QPointer<LicenseView> self, QString path, quint64 read) -> QCoro::Task<void> {
        auto reading = [path]() { return LicenseNotices::load(path); };
        const QString text = co_await runInBackground(std::move(reading));
        // The view may have been destroyed during the wait, so the pointer is tested before the
        // counter is read through it.
        if (!self || self->m_reads != read)
            co_return;
        self->m_licenseContent = text;
        self->showContent();
    };
    fireAndForget(load(QPointer<LicenseView>(this), m_path, read), QStringLiteral("load license notices"));
}

bool LicenseView::isShowingSpinner() const
{
    // Empty content stands for nothing read yet, the same test by which showContent picks the
    // page.
    return m_licenseContent.isEmpty();
}

void LicenseView::showContent()
{
    // Created without a parent, since setWidget at the end makes the scroll area its owner.
    QWidget *page = new QWidget();
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    if (m_licenseContent.isEmpty()) {
        auto *spinner = new BusyIndicator(int(Spinner::kDiameter), page);
        spinner->setObjectName(QStringLiteral("licenseSpinner"));
        spinner->setAccessibleName(m_title->text());
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        auto *text = new MarkdownView(page);
        text->setObjectName(QStringLiteral("licenseText"));
        text->setMarkdownText(m_licenseContent);
        connect(text, &MarkdownView::linkActivated, text, [](const QString &href) { openExternalLink(href); });
        column->addWidget(text);
        column->addStretch(1);
    }
    m_scroll->setWidget(page); // deletes the previous page
}
