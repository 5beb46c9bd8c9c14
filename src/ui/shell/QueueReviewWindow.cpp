/*
 * Shows the queued videos in a table, from which they can be removed one at a time, cleared
 * together or handed over for processing. The queue is the source of truth: buttons and keys
 * change the queue, and its signals lead back to refresh(), while the table reads from
 * QueueReviewModel. Two delegates draw the cells, one for elided text and one for the delete
 * button. An event filter on the table and its viewport supplies the pointer position, the column
 * widths and the Delete key. Errors from starting are shown here only while the window is visible.
 */
#include "ui/shell/QueueReviewWindow.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserPrompts.h"
#include "shell/QueueReviewModel.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/foundationviews/DesktopWidgets.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Text of at most `maxLines` lines with its middle left out when it is longer
// (QueueReviewWindow::elidedLines), centred in the cell's height.
class ElidedTextDelegate final : public QStyledItemDelegate
{
public:
    // Without a `style` the text keeps the cell's own font; `secondary` draws it in the theme's
    // secondary text colour instead of the palette's.
    ElidedTextDelegate(int maxLines, std::optional<Theme::TextStyle> style, bool secondary, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_maxLines(maxLines)
        , m_style(style)
        , m_secondary(secondary)
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The text is taken out before the style draws the item, which leaves the background and
        // the focus frame to the style. Otherwise its own rendering of the text would lie under
        // the lines drawn below.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        const QFont font = m_style ? Theme::font(*m_style, opt.font) : opt.font;
        const QFontMetrics metrics(font);
        const QRect area = opt.rect.adjusted(kTextMargin, 2, -kTextMargin, -2);
        const QStringList lines = QueueReviewWindow::elidedLines(text, metrics, area.width(), m_maxLines);
        painter->save();
        painter->setFont(font);
        painter->setPen(m_secondary ? Theme::color(ThemeColor::secondaryText, opt.palette)
                                    : opt.palette.color(QPalette::Text));
        const int height = metrics.lineSpacing() * int(lines.size());
        // Two lines of 18 pixels in an area 42 high start (42 - 36) / 2 = 3 pixels below its top;
        // a single line starts at 12.
        int y = area.y() + (area.height() - height) / 2;
        for (const QString &line : lines) {
            painter->drawText(QRect(area.x(), y, area.width(), metrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += metrics.lineSpacing();
        }
        painter->restore();
    }

    // Public because fitColumns() adds the same margin when it works out how wide a date needs its
    // column to be.
    static constexpr int kTextMargin = 6;

private:
    int m_maxLines;
    std::optional<Theme::TextStyle> m_style;
    bool m_secondary;
};

QString text(LocalizationManager *localization, const char *key)
{
    return localization->localizedString(QString::fromLatin1(key));
}

} // namespace

// Fills all lines but the last with heads of the text and gives the rest to the last one. Take
// "/home/videos/holiday/clip", two lines and room for 14 equally wide characters: "/home/videos/h"
// fits, the break moves back to the separator, and the result is "/home/videos/" and
// "holiday/clip". A text that fits as a whole gives one line.
QStringList QueueReviewWindow::elidedLines(const QString &text, const QFontMetrics &metrics, int width, int maxLines)
{
    // A cell narrower than its margins yields a negative width, which is treated as no room.
    width = qMax(width, 0);
    QStringList lines;
    QString rest = text;
    while (int(lines.size()) < maxLines - 1 && metrics.horizontalAdvance(rest) > width) {
        // The longest head that fits, up to a folder separator in its second
        // half when there is one (a path breaks between its folders), else
        // anywhere.
        qsizetype fits = 0;
        // Bisection: the head of length `fits` is known to fit and the one of length `over` to be
        // too wide, which the loop's condition has just established for the whole rest. It ends
        // when the two are neighbours.
        qsizetype over = rest.size();
        while (over - fits > 1) {
            const qsizetype middle = (fits + over) / 2;
            (metrics.horizontalAdvance(rest.left(middle)) <= width ? fits : over) = middle;
        }
        // Not even one character fits, so further heads would be empty lines. Going on would also
        // pass -1 to lastIndexOf(), which means the last character and would find separators
        // beyond the part that fits.
        if (fits == 0)
            break;
        const qsizetype separator = rest.lastIndexOf(QLatin1Char('/'), fits - 1);
        // The separator stays at the end of the upper line. One at position 0 is not used, since
        // it would leave a line with nothing but a slash, and one in the first half would waste
        // too much of the line.
        const qsizetype end = separator > 0 && separator + 1 >= fits / 2 ? separator + 1 : fits;
        lines.append(rest.left(end));
        rest = rest.mid(end);
    }
    // Added in any case, so the list has at least one entry, an empty one for an empty text.
    lines.append(metrics.elidedText(rest, Qt::ElideMiddle, width));
    return lines;
}

DeleteButtonDelegate::DeleteButtonDelegate(VideoQueueManager *queue, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_queue(queue)
{}

// Painting, clicking and pointer tracking all use this square, so what looks like the button is
// also what reacts. It shrinks with a small cell and is centred in it: a side of 24 in a cell of
// 40 by 30 at the origin starts at 8, 3.
QRect DeleteButtonDelegate::buttonRect(const QRect &cell)
{
    const int side = qMin(kSymbolSize + 8, qMin(cell.width(), cell.height()));
    return QRect(cell.x() + (cell.width() - side) / 2, cell.y() + (cell.height() - side) / 2, side, side);
}

QSize DeleteButtonDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(kSymbolSize + 8, kSymbolSize + 8);
}

void DeleteButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The cell shows the symbol alone; any text the model supplies for it is dropped before the
    // style draws the background.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The keyboard's row shows the style's focus frame around the cell.
    QColor tint = Theme::color(ThemeColor::red, opt.palette);
    // Red marks the button under the pointer, as set by trackPointer(); the others are drawn in
    // half-transparent gray.
    if (index != m_hovered) {
        tint = Theme::color(ThemeColor::gray, opt.palette);
        tint.setAlphaF(0.5);
    }
    // The pixmap is made for the density of the device painted on, so the symbol stays sharp on
    // scaled screens. Its size is then taken in device-independent pixels, the unit of the cell's
    // rectangle; the raw pixel size would put it off centre.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = SymbolIcons::pixmap(QStringLiteral("xmark.circle.fill"), kSymbolSize, tint, ratio);
    const QSize size = symbol.deviceIndependentSize().toSize();
    const QRect button = buttonRect(opt.rect);
    painter->drawPixmap(QRect(QPoint(button.x() + (button.width() - size.width()) / 2,
                                     button.y() + (button.height() - size.height()) / 2),
                              size),
                        symbol);
}

bool DeleteButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    // The cast holds for mouse events only, so this may be called just from the mouse cases below.
    // Both the position and the option's rectangle are in the viewport's coordinates.
    const auto isOnButton = [&](QEvent *e) {
        auto *mouse = static_cast<QMouseEvent *>(e);
        return mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a fast pair arrives as a double click instead of a press. Treating it
    // alike lets someone clear several rows by clicking quickly as the next row moves up under the
    // pointer.
    case QEvent::MouseButtonDblClick:
        if (!isOnButton(event))
            return false;
        m_pressed = index;
        return true;
    case QEvent::MouseButtonRelease: {
        // A click is a press and a release on the same button.
        const bool click = isOnButton(event) && m_pressed.isValid() && m_pressed == index;
        // Forgotten at each release, wherever it happens, so that an old press cannot pair up with
        // a later release. `click` has been worked out before this.
        m_pressed = QPersistentModelIndex();
        if (!click)
            return false;
        auto *rows = qobject_cast<QueueReviewModel *>(model);
        if (rows && m_queue)
            m_queue->removeVideo(rows->videoAt(index.row()));
        // The release counts as handled even if there was no queue to remove from, so the view
        // does not process it further.
        return true;
    }
    default:
        return false;
    }
}

// The delete button's delegate is built from `m_queue`, so that member has to be declared ahead of
// `m_deleteButton` in the class: members are initialized in the order of their declaration, not of
// this list.
QueueReviewWindow::QueueReviewWindow(VideoQueueManager &queue, LocalizationManager &localization,
                                     UserPrompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_queue(&queue)
    , m_localization(&localization)
    , m_prompts(&prompts)
    , m_model(new QueueReviewModel(queue, localization, this))
    , m_title(new QLabel(this))
    , m_table(new QTableView(this))
    , m_deleteButton(new DeleteButtonDelegate(m_queue, this))
    , m_clear(new QPushButton(this))
    , m_close(new QPushButton(this))
    , m_organize(new QPushButton(this))
{
    setObjectName(QStringLiteral("queueReviewWindow"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QFont titleFont = Theme::systemFont(17);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setTextFormat(Qt::PlainText);
    auto *header = new QHBoxLayout();
    header->setContentsMargins(16, 16, 16, 12);
    header->addWidget(m_title);
    header->addStretch(1);
    column->addLayout(header);

    m_table->setModel(m_model);
    // Rows cannot be selected; the table's current index alone marks the row the keyboard works
    // on.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Focus for the keyboard: Delete removes the focused row's video.
    m_table->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table for the next control instead of walking through its cells.
    m_table->setTabKeyNavigation(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, moves arrive only while a mouse button is held, and the delete buttons
    // would not light up under the pointer.
    m_table->viewport()->setMouseTracking(true);
    // Mouse and resize events go to the viewport, focus and key events to the table itself, so the
    // filter is installed on both.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    m_table->setSortingEnabled(false);
    m_table->setAlternatingRowColors(false);
    m_table->setShowGrid(false);
    // Long texts are elided in the middle by the delegates, never wrapped.
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->hide();
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The columns fill the table's width (fitColumns), set by the window.
    for (int c = 0; c < QueueReviewModel::columnCount_; ++c) {
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        m_table->setColumnWidth(c, QueueReviewModel::kColumnWidths[c]);
    }
    // Lets fitColumns() make a column as narrow as it works out; the header would otherwise hold
    // it at the style's minimum.
    m_table->horizontalHeader()->setMinimumSectionSize(0);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setItemDelegateForColumn(QueueReviewModel::created,
                                      new ElidedTextDelegate(1, Theme::TextStyle::monospaced, true, m_table));
    m_table->setItemDelegateForColumn(QueueReviewModel::folder,
                                      new ElidedTextDelegate(2, std::nullopt, false, m_table));
    m_table->setItemDelegateForColumn(QueueReviewModel::name, new ElidedTextDelegate(1, std::nullopt, false, m_table));
    m_table->setItemDelegateForColumn(QueueReviewModel::remove, m_deleteButton);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Room for the folder column's two lines, plus 10 pixels for the insets and some air. A font
    // height of 18 gives rows of 46.
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() * 2 + 10);
    column->addWidget(m_table, 1);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    Theme::applyBackgroundRole(bar, ThemeColor::barBackground);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 20, 20, 20);
    m_clear->setFlat(true);
    Theme::applyTextRole(m_clear, ThemeColor::red);
    // In a dialog a button with auto-default is pressed by Enter. All three have it off, so a
    // plain Enter from the list neither clears nor starts anything.
    m_clear->setAutoDefault(false);
    row->addWidget(m_clear);
    row->addStretch(1);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_close->setAutoDefault(false);
    m_organize->setAutoDefault(false);
    Theme::styleButton(m_organize, Theme::ButtonRole::prominent);
    m_organize->setFont(Theme::font(Theme::TextStyle::headline, m_organize->font()));
    buttons->addWidget(m_close);
    buttons->addWidget(m_organize);
    row->addLayout(buttons);
    column->addWidget(bar);

    // QDialog already closes on plain Escape; this adds the combination with Ctrl.
    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QDialog::reject);
    // Return and the keypad's Enter are different keys to Qt, so each gets its own shortcut.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *organizeKey = new QShortcut(keys, this);
        connect(organizeKey, &QShortcut::activated, this, [this] {
            // The shortcut calls organize() without going through the button, so the button's
            // disabled state for an empty queue has to be checked here.
            if (m_organize->isEnabled())
                organize();
        });
    }
    // The window opens with the focus on Close, not on a row of the list.
    m_close->setFocus();
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_organize, &QPushButton::clicked, this, &QueueReviewWindow::organize);
    connect(m_clear, &QPushButton::clicked, this, &QueueReviewWindow::confirmClear);
    connect(m_queue, &VideoQueueManager::pendingQueueChanged, this, &QueueReviewWindow::refresh);
    // Rows that come and go under a still pointer change what it is over.
    for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, change, this, [this] { trackPointer(m_pointer); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { trackPointer(m_pointer); });
    // Scrolling moves the rows without any mouse event, so the last known position is tested again
    // against what now lies there.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { trackPointer(m_pointer); });
    connect(m_localization, &LocalizationManager::changed, this, &QueueReviewWindow::refresh);
    connect(m_queue, &VideoQueueManager::startProcessingErrorChanged, this, [this] {
        // A moment later: an organize that was refused closes this window
        // first, and the main window shows the reason then.
        QTimer::singleShot(0, this, &QueueReviewWindow::showStartErrorIfAny);
    });
    refresh();
}

QueueReviewWindow::~QueueReviewWindow() = default;

// Runs on a change of the queue and on a change of language, since the counted texts depend on
// both. The rows are not touched here.
void QueueReviewWindow::refresh()
{
    const bool empty = !m_queue || m_queue->pendingQueue().isEmpty();
    m_title->setText(m_model->countedText(QStringLiteral("queued_videos_dialog.window_title")));
    // The sheet and its list are called by the title.
    setWindowTitle(m_title->text());
    m_table->setAccessibleName(m_title->text());
    m_clear->setText(text(m_localization, "queued_videos_dialog.clear_queue_button"));
    m_close->setText(text(m_localization, "queued_videos_dialog.close_button"));
    m_organize->setText(m_model->countedText(QStringLiteral("queued_videos_dialog.organize_button")));
    m_clear->setEnabled(!empty);
    m_organize->setEnabled(!empty);
}

void QueueReviewWindow::fitColumns()
{
    // The created and remove columns keep their widths; the folder and name
    // columns share what is left in the proportion of theirs, the folder
    // taking the odd pixel.
    const int *widths = QueueReviewModel::kColumnWidths;
    // A date is never cut: the created column widens to the longest one the
    // locale writes in the column's font.
    const QFontMetrics dateMetrics(Theme::font(Theme::TextStyle::monospaced, m_table->font()));
    int created = widths[QueueReviewModel::created];
    for (int month = 1; month <= 12; ++month) {
        // The 28th exists in each month and has two digits, as do the hour, minute and second
        // chosen here, so the numbers take their full room. All twelve months are measured because
        // a written month name varies in length.
        const QString date = QueueReviewModel::createdText(QDateTime(QDate(2000, month, 28), QTime(20, 58, 58)));
        // The margin counts twice, for the left and right inset of the text delegate; the 2 pixels
        // on top are slack against the text being elided by a rounding difference.
        created = qMax(created, dateMetrics.horizontalAdvance(date) + 2 * ElidedTextDelegate::kTextMargin + 2);
    }
    const int fixed = created + widths[QueueReviewModel::remove];
    const int flexible = widths[QueueReviewModel::folder] + widths[QueueReviewModel::name];
    const int left = qMax(m_table->viewport()->width() - fixed, 0);
    // The division rounds down and the folder gets the remainder, so the two always add up to
    // `left`. With stated widths of 200 and 100 and 401 pixels left, the name gets 401 * 100 / 300
    // = 133 and the folder 268.
    const int name = left * widths[QueueReviewModel::name] / flexible;
    m_table->setColumnWidth(QueueReviewModel::created, created);
    m_table->setColumnWidth(QueueReviewModel::folder, left - name);
    m_table->setColumnWidth(QueueReviewModel::name, name);
    m_table->setColumnWidth(QueueReviewModel::remove, widths[QueueReviewModel::remove]);
}

// In the viewport's coordinates, not the window's, because visualRect() answers in those.
QRect QueueReviewWindow::deleteButtonRect(int row) const
{
    return DeleteButtonDelegate::buttonRect(m_table->visualRect(m_model->index(row, QueueReviewModel::remove)));
}

void QueueReviewWindow::removeCurrentVideo()
{
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid() && m_queue)
        m_queue->removeVideo(m_model->videoAt(current.row()));
}

// Decides which delete button is lit, with no position meaning that the pointer is outside. The
// position is kept so that the signals of the model and the scroll bar, which carry none, can
// repeat the test with it.
void QueueReviewWindow::trackPointer(std::optional<QPoint> position)
{
    m_pointer = position;
    QModelIndex over;
    if (position) {
        // Below the last row indexAt() gives an invalid index, whose column is -1, so it fails the
        // comparison that follows.
        const QModelIndex index = m_table->indexAt(*position);
        if (index.column() == QueueReviewModel::remove
            && DeleteButtonDelegate::buttonRect(m_table->visualRect(index)).contains(*position))
            over = index;
    }
    const QModelIndex before = m_deleteButton->hovered();
    // Mouse moves come in large numbers; the cursor and the repaint are left alone unless the lit
    // button changes.
    if (over == before)
        return;
    m_deleteButton->setHovered(over);
    // The cursor is the viewport's own, so a window that goes away (or a row
    // that leaves under the pointer) leaves none behind.
    if (over.isValid())
        m_table->viewport()->setCursor(Qt::PointingHandCursor);
    else
        m_table->viewport()->unsetCursor();
    // Both the button that was left and the one that was entered need drawing again, so the whole
    // viewport is repainted.
    m_table->viewport()->update();
}

// Mostly listens: the viewport's events are passed on after use, so clicks still reach the
// delegate and the table still lays itself out. Delete and Backspace on the table are the
// exception and end here.
bool QueueReviewWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport()) {
        switch (event->type()) {
        case QEvent::Resize:
            fitColumns();
            break;
        case QEvent::MouseMove:
            trackPointer(static_cast<QMouseEvent *>(event)->position().toPoint());
            break;
        case QEvent::Leave:
            trackPointer(std::nullopt);
            break;
        default:
            break;
        }
    } else if (watched == m_table) {
        // Gives the keyboard a row to start from when the table gets the focus for the first time;
        // without a current index the Delete key would have nothing to act on. An existing one is
        // kept.
        if (event->type() == QEvent::FocusIn && !m_table->currentIndex().isValid() && m_model->rowCount() > 0)
            m_table->setCurrentIndex(m_model->index(0, QueueReviewModel::remove));
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
                removeCurrentVideo();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void QueueReviewWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // An error set before this window existed sent its signal too early to be heard here, so it is
    // looked for once on showing. The delay lets the show event finish before an alert opens on
    // top.
    QTimer::singleShot(0, this, &QueueReviewWindow::showStartErrorIfAny);
}

void QueueReviewWindow::showStartErrorIfAny()
{
    // Safe to call at any time: it does nothing for a hidden window, with no error, or while an
    // alert is already up, so the signal and the show event may both lead here.
    if (!m_queue || !isVisible() || m_startErrorAlert || !m_queue->startProcessingError())
        return;
    QPointer<VideoQueueManager> queue(m_queue);
    // The alert works on the queue's own error through these two functions rather than on a copy
    // of the text. They hold a guarded pointer, so they read as "no error" if the queue is
    // destroyed first.
    OptionalTextBinding binding{[queue] { return queue ? queue->startProcessingError() : std::nullopt; },
                                [queue](std::optional<QString> value) {
                                    if (queue)
                                        queue->setStartProcessingError(value);
                                }};
    m_startErrorAlert =
        openErrorAlert(*m_prompts, this, *m_localization, QStringLiteral("error.cannot_start_processing.title"), binding);
}

void QueueReviewWindow::organize()
{
    // Started before the window closes, and the outcome is not looked at here: accept() follows in
    // either case. A refusal is reported through the queue's error.
    if (m_queue)
        m_queue->startProcessing();
    accept();
}

void QueueReviewWindow::confirmClear()
{
    // A second press while the question is open is ignored, and an empty queue needs no question.
    if (m_confirmation || !m_queue || m_queue->pendingQueue().isEmpty())
        return;
    Confirmation question;
    question.title = text(m_localization, "queued_videos_dialog.remove_all_title");
    question.message = m_model->countedText(QStringLiteral("queued_videos_dialog.remove_all_message"));
    question.confirmButton = text(m_localization, "queued_videos_dialog.clear_queue_button");
    question.cancelButton = text(m_localization, "queued_videos_dialog.cancel_button");
    question.destructive = true;
    // Clearing cannot be taken back from this window, so the default answer is the harmless one.
    question.cancelIsDefault = true;
    question.objectName = QStringLiteral("clearQueueConfirmation");
    QPointer<VideoQueueManager> queue(m_queue);
    // The answer comes later, when the queue may be gone, hence the guarded pointer instead of
    // `m_queue`. Anything but a confirmation leaves the queue as it was.
    QDialog *sheet = m_prompts->confirmationSheet(this, question, [queue](bool confirmed) {
        if (!confirmed || !queue)
            return;
        // Emptied first and announced second, so whoever reacts to the announcement finds the
        // queue already empty.
        queue->setPendingQueue({});
        queue->postVideoQueueChanged();
    });
    // With no sheet there is nothing to open, and `m_confirmation` stays unset so that the next
    // press can ask again.
    if (!sheet)
        return;
    m_confirmation = sheet;
    sheet->open();
}
