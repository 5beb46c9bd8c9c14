/*
 * Shows one page of log entries with search, a severity filter, paging, clearing and download. The
 * controls call LogsPageModel, which announces every result through its changed signal; refresh()
 * then reads the whole state back, so the widgets hold no page state beyond the list of entries
 * last drawn. Rows are rebuilt only when that list differs or the language changes. The model is
 * told when the view appears and disappears, and each row handles its own selection and copy menu
 * without going back to the model.
 */
#include "ui/settings/LogsView.h"

#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/foundationviews/QtUserPrompts.h"
#include "ui/settings/SettingsForm.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kInset = 16;
constexpr int kFilterBottomInset = 8;
constexpr int kPickerMaxWidth = 250;
constexpr int kRowIconSize = 20;
constexpr int kRowSpacing = 4;
constexpr qreal kRowRadius = 4;
constexpr int kToolIconSize = 16;

QIcon tinted(const QString &symbol, const QColor &colour)
{
    return QIcon(SymbolIcons::pixmap(symbol, kToolIconSize, colour));
}

} // namespace

// The switch has no default, so a compiler can warn when a new severity is added without a symbol.
QString logSeveritySymbol(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::debug:
        return QStringLiteral("ladybug");
    case LogSeverity::info:
        return QStringLiteral("info.circle");
    case LogSeverity::warn:
        return QStringLiteral("exclamationmark.triangle.fill");
    case LogSeverity::error:
        return QStringLiteral("xmark.circle.fill");
    }
    // Reached only by a value outside the listed cases, which a cast from int can produce.
    return QString();
}

ThemeColor logSeverityColor(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::debug:
        return ThemeColor::gray;
    case LogSeverity::info:
        return ThemeColor::blue;
    case LogSeverity::warn:
        return ThemeColor::orange;
    case LogSeverity::error:
        return ThemeColor::red;
    }
    return ThemeColor::gray;
}

LogsView::LogsView(SettingsWindowContext context, LogsViewInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("logsView"));
    UserPrompts *prompts = inputs.prompts;
    // The view makes and owns Qt prompts only when none are passed in; passed ones remain the
    // caller's and must outlive the model.
    if (!prompts) {
        m_ownPrompts = std::make_unique<QtUserPrompts>(this);
        prompts = m_ownPrompts.get();
    }
    // Takes the texts from m_context, since the context parameter has already been moved from. The
    // model keeps working with this object, so it must be the member that lives as long as the
    // view.
    LogsPageInputs pageInputs{inputs.log, &m_context.texts(), prompts, inputs.reader};
    pageInputs.makeTimer = inputs.makeTimer;
    m_model = new LogsPageModel(std::move(pageInputs), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QColor secondary = Theme::color(ThemeColor::secondaryText, palette());

    auto *header = new QHBoxLayout();
    header->setContentsMargins(kInset, kInset, kInset, kInset);
    auto *glass = new QLabel(this);
    glass->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), kToolIconSize, secondary, devicePixelRatioF()));
    header->addWidget(glass);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("logsSearch"));
    m_search->setClearButtonEnabled(true);
    header->addWidget(m_search, 1);
    m_download = new QPushButton(this);
    m_download->setObjectName(QStringLiteral("logsDownload"));
    m_download->setIcon(tinted(QStringLiteral("arrow.down.circle"), Theme::color(ThemeColor::primaryText, palette())));
    m_download->setAutoDefault(false);
    header->addWidget(m_download);
    column->addLayout(header);

    auto *filter = new QHBoxLayout();
    filter->setContentsMargins(kInset, 0, kInset, kFilterBottomInset);
    m_filterLabel = new QLabel(this);
    m_filterLabel->setTextFormat(Qt::PlainText);
    filter->addWidget(m_filterLabel);
    m_severity = new QComboBox(this);
    m_severity->setObjectName(QStringLiteral("logsSeverity"));
    m_severity->setMaximumWidth(kPickerMaxWidth);
    // Items start without a name, which retranslate() fills in. Each carries its severity as an
    // int, so the name and the filter are found from the data, not from the row's position.
    for (LogSeverity severity : allLogSeverities())
        m_severity->addItem(tinted(logSeveritySymbol(severity), Theme::color(ThemeColor::primaryText, palette())),
                            QString(), QVariant::fromValue(int(severity)));
    // Here the enum's value is used as an index, so allLogSeverities() must list the severities in
    // the order of their values, starting at 0. The signal is connected further down, so the model
    // does not hear of this choice and its own starting severity has to agree.
    m_severity->setCurrentIndex(int(LogSeverity::info));
    m_filterLabel->setBuddy(m_severity);
    filter->addWidget(m_severity);
    filter->addStretch(1);
    m_counts = styledLabel(QString(), Theme::TextStyle::caption, ThemeColor::secondaryText, this);
    m_counts->setWordWrap(false);
    m_counts->setObjectName(QStringLiteral("logsCounts"));
    filter->addWidget(m_counts);
    filter->addStretch(1);
    m_clearAll = new QPushButton(this);
    m_clearAll->setObjectName(QStringLiteral("logsClearAll"));
    m_clearAll->setAutoDefault(false);
    Theme::applyTextRole(m_clearAll, ThemeColor::red);
    filter->addWidget(m_clearAll);
    column->addLayout(filter);

    // The order of the pages matters: index 0 is the loading page and 1 the list, and refresh()
    // and isShowingLoading() use those numbers.
    m_content = new QStackedWidget(this);
    auto *loading = new QWidget(m_content);
    loading->setObjectName(QStringLiteral("logsLoading"));
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto *spinner = new BusyIndicator(int(Spinner::kDiameter), loading);
    spinner->setAccessibleName(QStringLiteral("Loading logs..."));
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *loadingText =
        styledLabel(QStringLiteral("Loading logs..."), Theme::TextStyle::body, ThemeColor::secondaryText, loading);
    loadingText->setAlignment(Qt::AlignHCenter);
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch(1);
    m_content->addWidget(loading);

    auto *list = new QScrollArea(m_content);
    list->setObjectName(QStringLiteral("logsList"));
    // The rows take the width of the viewport, so long messages wrap; that is why no horizontal
    // scroll bar is needed.
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(list);
    m_rowStack = new QVBoxLayout(rows);
    m_rowStack->setContentsMargins(kInset / 2, 4, kInset / 2, 4);
    m_rowStack->setSpacing(2);
    // Pushes the rows to the top when they do not fill the page. It stays the last item for good:
    // rebuildRows() clears down to it and inserts in front of it.
    m_rowStack->addStretch(1);
    list->setWidget(rows);
    m_content->addWidget(list);
    column->addWidget(m_content, 1);

    auto *paging = new QHBoxLayout();
    paging->setContentsMargins(kInset, kInset, kInset, kInset);
    m_previous = new QPushButton(this);
    m_previous->setObjectName(QStringLiteral("logsPrevious"));
    m_previous->setAutoDefault(false);
    paging->addWidget(m_previous);
    paging->addStretch(1);
    m_page = styledLabel(QString(), Theme::TextStyle::caption, ThemeColor::secondaryText, this);
    m_page->setWordWrap(false);
    m_page->setObjectName(QStringLiteral("logsPage"));
    paging->addWidget(m_page);
    paging->addStretch(1);
    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("logsNext"));
    m_next->setAutoDefault(false);
    paging->addWidget(m_next);
    column->addLayout(paging);

    connect(m_search, &QLineEdit::textChanged, m_model, &LogsPageModel::setSearchText);
    connect(m_search, &QLineEdit::returnPressed, m_model, &LogsPageModel::submitSearch);
    // A combo box reports -1 when nothing is selected, which has no severity to pass on.
    connect(m_severity, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_model->setSelectedSeverity(LogSeverity(m_severity->itemData(index).toInt()));
    });
    connect(m_clearAll, &QPushButton::clicked, m_model, &LogsPageModel::clearAllLogs);
    connect(m_previous, &QPushButton::clicked, m_model, &LogsPageModel::previousPage);
    connect(m_next, &QPushButton::clicked, m_model, &LogsPageModel::nextPage);
    // The download is an asynchronous task; the click starts it and does not wait for it to
    // finish.
    connect(m_download, &QPushButton::clicked, this,
            [this] { fireAndForget(m_model->downloadLogs(), QStringLiteral("LogsView.downloadLogs")); });
    connect(m_model, &LogsPageModel::changed, this, &LogsView::refresh);
    // retranslate() ends in refresh(), which leaves the rows alone while the entries are the same.
    // The badges carry translated severity names, so the rows are rebuilt explicitly.
    connect(&m_context.texts(), &LocalizationManager::changed, this, [this] {
        retranslate();
        rebuildRows();
    });

    // Runs before appear(), so the controls have their texts and first state by the time loading
    // starts. Later changes arrive through the signal connected above.
    retranslate();
    // The view exists only while its tab shows: this is the tab coming into view.
    m_model->appear();
}

LogsView::~LogsView()
{
    // Stops the model while m_context and m_ownPrompts still exist. The model is a child object
    // and is deleted only afterwards, by the base class destructor. After a hide this is a second
    // call, so disappear() must bear being repeated.
    m_model->disappear();
}

void LogsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised;
    // the tab is then still the current one and the model keeps running. Only a hide made by the
    // application counts as leaving.
    if (!event->spontaneous())
        m_model->disappear();
}

bool LogsView::isShowingLoading() const
{
    return m_content->currentIndex() == 0;
}

QList<LogRowView *> LogsView::rows() const
{
    QList<LogRowView *> out;
    // The stretch at the end has no widget, and qobject_cast turns that null into null, so only
    // real rows are collected, from top to bottom.
    for (int i = 0; i < m_rowStack->count(); ++i)
        if (auto *row = qobject_cast<LogRowView *>(m_rowStack->itemAt(i)->widget()))
            out << row;
    return out;
}

void LogsView::retranslate()
{
    m_search->setPlaceholderText(m_context.text(QStringLiteral("logs.search.placeholder")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_download->setText(m_context.text(QStringLiteral("logs.download")));
    m_filterLabel->setText(m_context.text(QStringLiteral("logs.filter.severity")));
    // Reads the severity back from each item's data, so the names stay right whatever the order of
    // the items.
    for (int i = 0; i < m_severity->count(); ++i)
        m_severity->setItemText(i, m_model->severityName(LogSeverity(m_severity->itemData(i).toInt())));
    m_clearAll->setText(m_context.text(QStringLiteral("logs.clear_all")));
    m_previous->setText(m_context.text(QStringLiteral("logs.previous_page")));
    m_next->setText(m_context.text(QStringLiteral("logs.next_page")));
    // The counts and page lines are worded by the model, so they are fetched again as well.
    refresh();
}

// Connected to the model's changed signal, so it may run often; it must stay cheap when little has
// changed.
void LogsView::refresh()
{
    m_content->setCurrentIndex(m_model->isLoading() ? 0 : 1);
    // The counts and the page keep their last values while a page loads.
    if (!m_model->isLoading()) {
        m_counts->setText(m_model->countsLine());
        m_page->setText(m_model->pageLine());
    }
    m_previous->setEnabled(m_model->canGoToPreviousPage());
    m_next->setEnabled(m_model->canGoToNextPage());
    // Comparing with the entries last drawn avoids needless rebuilding, which would also drop the
    // rows' selection and any marked text.
    if (m_model->currentPageLogs() != m_shownEntries)
        rebuildRows();
}

void LogsView::rebuildRows()
{
    m_shownEntries = m_model->currentPageLogs();
    // Removes items from the front until only the stretch is left: with three rows the count goes
    // 4, 3, 2, 1. takeAt() hands over the layout item, which does not own its widget, so both are
    // deleted.
    while (m_rowStack->count() > 1) {
        QLayoutItem *item = m_rowStack->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Inserting at i keeps the entries in order and the stretch behind them.
    for (int i = 0; i < m_shownEntries.size(); ++i)
        m_rowStack->insertWidget(i, new LogRowView(m_shownEntries.at(i), m_model, m_rowStack->parentWidget()));
}

// The full text is built from m_entry, because the parameter has been moved from; m_entry must
// therefore be initialised first. The model is used only during construction and is not kept, so
// the row can copy its text without it.
LogRowView::LogRowView(LogEntry entry, const LogsPageModel *model, QWidget *parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
    , m_fullText(model->fullLogEntryText(m_entry))
{
    setObjectName(QStringLiteral("logRow"));
    const ThemeColor role = logSeverityColor(m_entry.severity);
    const QColor colour = Theme::color(role, palette());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setFixedSize(kRowIconSize, kRowIconSize);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(
        SymbolIcons::pixmap(logSeveritySymbol(m_entry.severity), kToolIconSize, colour, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *stack = new QVBoxLayout();
    stack->setSpacing(kRowSpacing);
    m_message = styledLabel(m_entry.message, Theme::TextStyle::body, ThemeColor::primaryText, this);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A label with selectable text handles mouse events itself, so the row watches it through
    // eventFilter() to notice clicks on the text.
    m_message->installEventFilter(this);
    // The row's own menu, not the label's.
    m_message->setContextMenuPolicy(Qt::NoContextMenu);
    stack->addWidget(m_message);
    auto *meta = new QHBoxLayout();
    m_timestamp =
        styledLabel(LogsPageModel::timestampText(m_entry), Theme::TextStyle::caption, ThemeColor::secondaryText, this);
    m_timestamp->setWordWrap(false);
    m_timestamp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_timestamp->installEventFilter(this);
    m_timestamp->setContextMenuPolicy(Qt::NoContextMenu);
    meta->addWidget(m_timestamp);
    meta->addStretch(1);
    m_badge = new QLabel(model->severityName(m_entry.severity), this);
    m_badge->setObjectName(QStringLiteral("severityBadge"));
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setFont(Theme::font(Theme::TextStyle::caption, m_badge->font()));
    // The badge's background is the severity's colour at 20% opacity. HexArgb is needed to carry
    // that into the style sheet: 0.2 of 255 is 51, so the name starts with #33, whereas the
    // default format would leave the alpha out.
    QColor face = colour;
    face.setAlphaF(0.2f);
    m_badge->setStyleSheet(QStringLiteral("QLabel#severityBadge { color: %1; background-color: %2; border-radius: 4px; "
                                          "padding: 2px 6px; }")
                               .arg(colour.name(QColor::HexArgb), face.name(QColor::HexArgb)));
    meta->addWidget(m_badge);
    stack->addLayout(meta);
    row->addLayout(stack, 1);
}

void LogRowView::setSelected(bool selected)
{
    // Repaints only when the state really changes.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Draws only the tint of a selected row; the labels are child widgets and paint themselves on top
// of it.
void LogRowView::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = Theme::color(ThemeColor::accent, palette());
    tint.setAlphaF(0.1f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    painter.fillPath(shape, tint);
}

// Handles releases beside the text; those on the message or the timestamp come through
// eventFilter().
void LogRowView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setSelected(!m_selected);
    QWidget::mouseReleaseEvent(event);
}

bool LogRowView::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the text toggles the row like a click beside it; a drag that
    // selected some text does not.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The filter sees the release before the label does, when a drag's selection is already in
        // place, so hasSelectedText() tells a drag from a click. The event is then passed on so
        // that the label can finish its own handling.
        auto *label = qobject_cast<QLabel *>(watched);
        if (label && !label->hasSelectedText())
            setSelected(!m_selected);
    }
    return QWidget::eventFilter(watched, event);
}

QMenu *LogRowView::makeContextMenu()
{
    auto *menu = new QMenu(this);
    const QColor text = Theme::color(ThemeColor::primaryText, palette());
    // The actions capture copies of the texts, not the row, so they need nothing from it when
    // triggered.
    const QString message = m_entry.message;
    const QString full = m_fullText;
    menu->addAction(tinted(QStringLiteral("doc.on.doc"), text), QStringLiteral("Copy Message"), menu,
                    [message] { QGuiApplication::clipboard()->setText(message); });
    menu->addAction(tinted(QStringLiteral("doc.on.doc.fill"), text), QStringLiteral("Copy Full Log Entry"), menu,
                    [full] { QGuiApplication::clipboard()->setText(full); });
    return menu;
}

void LogRowView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    // The row is the menu's parent, so without this every right-click would leave another menu
    // behind until the row is deleted. popup() returns at once, so the menu cannot be deleted
    // here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
