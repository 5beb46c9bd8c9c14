#include "ui/shell/QueueReviewWindow.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "shell/QueueReviewModel.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/shell/ShellStyle.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kDeleteSymbolSize = 16;

// Text of at most `maxLines` lines with its middle left out when it is longer.
class ElidedTextDelegate final : public QStyledItemDelegate
{
public:
    ElidedTextDelegate(int maxLines, std::optional<Theme::TextStyle> style, bool secondary, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_maxLines(maxLines)
        , m_style(style)
        , m_secondary(secondary)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        const QFont font = m_style ? Theme::font(*m_style, opt.font) : opt.font;
        const QFontMetrics metrics(font);
        const QRect area = opt.rect.adjusted(6, 2, -6, -2);
        const int budget = area.width() * m_maxLines - metrics.averageCharWidth() * 3 * (m_maxLines - 1);
        const QString shown = metrics.elidedText(text, Qt::ElideMiddle, qMax(budget, 0));
        painter->save();
        painter->setFont(font);
        painter->setPen(m_secondary ? Theme::color(ThemeColor::secondaryText, opt.palette)
                                    : opt.palette.color(QPalette::Text));
        QTextOption wrap(Qt::AlignLeft | Qt::AlignVCenter);
        wrap.setWrapMode(m_maxLines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        painter->drawText(QRectF(area), shown, wrap);
        painter->restore();
    }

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

DeleteButton::DeleteButton(QueuedVideo video, VideoQueueManager *queue, QWidget *parent)
    : QAbstractButton(parent)
    , m_video(std::move(video))
    , m_queue(queue)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Remove ") + m_video.url.fileName());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_queue)
            m_queue->removeVideo(m_video);
    });
}

QSize DeleteButton::sizeHint() const
{
    return QSize(kDeleteSymbolSize + 8, kDeleteSymbolSize + 8);
}

void DeleteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor tint = Theme::color(ThemeColor::red, palette());
    if (!m_isHovered) {
        tint = Theme::color(ThemeColor::gray, palette());
        tint.setAlphaF(0.5);
    }
    const QPixmap symbol =
        SymbolIcons::pixmap(QStringLiteral("xmark.circle.fill"), kDeleteSymbolSize, tint, devicePixelRatioF());
    const QSize size = symbol.deviceIndependentSize().toSize();
    painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), symbol);
}

void DeleteButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    update();
}

void DeleteButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    update();
}

QueueReviewWindow::QueueReviewWindow(VideoQueueManager *queue, LocalizationManager *localization, QWidget *parent)
    : QDialog(parent)
    , m_queue(queue ? queue : &VideoQueueManager::shared())
    , m_localization(localization ? localization : &LocalizationManager::shared())
    , m_model(new QueueReviewModel(m_queue, m_localization, this))
    , m_title(new QLabel(this))
    , m_table(new QTableView(this))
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
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setSortingEnabled(false);
    m_table->setAlternatingRowColors(false);
    m_table->setShowGrid(false);
    m_table->setWordWrap(true);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->hide();
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < QueueReviewModel::columnCount_; ++c) {
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        m_table->setColumnWidth(c, QueueReviewModel::kColumnWidths[c]);
    }
    m_table->setItemDelegateForColumn(QueueReviewModel::created,
                                      new ElidedTextDelegate(1, Theme::TextStyle::monospaced, true, m_table));
    m_table->setItemDelegateForColumn(QueueReviewModel::folder, new ElidedTextDelegate(2, std::nullopt, false, m_table));
    m_table->setItemDelegateForColumn(QueueReviewModel::name, new ElidedTextDelegate(1, std::nullopt, false, m_table));
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() * 2 + 10);
    column->addWidget(m_table, 1);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    QColor shade = Theme::color(ThemeColor::gray, barPalette);
    shade.setAlphaF(0.05);
    QColor base = barPalette.color(QPalette::Window);
    barPalette.setColor(QPalette::Window,
                        QColor::fromRgbF(base.redF() * 0.95 + shade.redF() * 0.05, base.greenF() * 0.95 + shade.greenF() * 0.05,
                                         base.blueF() * 0.95 + shade.blueF() * 0.05));
    bar->setPalette(barPalette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 20, 20, 20);
    m_clear->setFlat(true);
    QPalette red = m_clear->palette();
    red.setColor(QPalette::ButtonText, Theme::color(ThemeColor::red, red));
    m_clear->setPalette(red);
    m_clear->setAutoDefault(false);
    row->addWidget(m_clear);
    row->addStretch(1);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_close->setAutoDefault(false);
    m_organize->setAutoDefault(false);
    makeProminent(m_organize);
    buttons->addWidget(m_close);
    buttons->addWidget(m_organize);
    row->addLayout(buttons);
    column->addWidget(bar);

    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QDialog::reject);
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *organizeKey = new QShortcut(keys, this);
        connect(organizeKey, &QShortcut::activated, this, [this] {
            if (m_organize->isEnabled())
                organize();
        });
    }
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_organize, &QPushButton::clicked, this, &QueueReviewWindow::organize);
    connect(m_clear, &QPushButton::clicked, this, &QueueReviewWindow::confirmClear);
    connect(m_model, &QAbstractItemModel::modelReset, this, &QueueReviewWindow::refresh);
    connect(m_localization, &LocalizationManager::changed, this, &QueueReviewWindow::refresh);
    connect(m_queue, &VideoQueueManager::startProcessingErrorChanged, this, [this] {
        // A moment later: an organize that was refused closes this window
        // first, and the main window shows the reason then.
        QTimer::singleShot(0, this, &QueueReviewWindow::showStartErrorIfAny);
    });
    refresh();
}

QueueReviewWindow::~QueueReviewWindow() = default;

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
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, QueueReviewModel::remove);
        auto *holder = new QWidget();
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new DeleteButton(m_model->videoAt(row), m_queue, holder), 0, Qt::AlignCenter);
        m_table->setIndexWidget(index, holder);
    }
}

DeleteButton *QueueReviewWindow::deleteButtonAt(int row) const
{
    QWidget *holder = m_table->indexWidget(m_model->index(row, QueueReviewModel::remove));
    return holder ? holder->findChild<DeleteButton *>() : nullptr;
}

void QueueReviewWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, &QueueReviewWindow::showStartErrorIfAny);
}

void QueueReviewWindow::showStartErrorIfAny()
{
    if (!m_queue || !isVisible() || m_startErrorAlert || !m_queue->startProcessingError())
        return;
    QPointer<VideoQueueManager> queue(m_queue);
    OptionalTextBinding binding{[queue] { return queue ? queue->startProcessingError() : std::nullopt; },
                                [queue](std::optional<QString> value) {
                                    if (queue)
                                        queue->setStartProcessingError(value);
                                }};
    m_startErrorAlert = openErrorAlert(this, QStringLiteral("error.cannot_start_processing.title"), binding);
}

void QueueReviewWindow::organize()
{
    if (m_queue)
        m_queue->startProcessing();
    accept();
}

void QueueReviewWindow::confirmClear()
{
    if (m_confirmation || !m_queue || m_queue->pendingQueue().isEmpty())
        return;
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("clearQueueConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(text(m_localization, "queued_videos_dialog.remove_all_title"));
    box->setWindowTitle(box->text());
    box->setInformativeText(m_model->countedText(QStringLiteral("queued_videos_dialog.remove_all_message")));
    QPushButton *cancel = box->addButton(text(m_localization, "queued_videos_dialog.cancel_button"), QMessageBox::RejectRole);
    QPushButton *clear =
        box->addButton(text(m_localization, "queued_videos_dialog.clear_queue_button"), QMessageBox::DestructiveRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QPointer<VideoQueueManager> queue(m_queue);
    connect(clear, &QPushButton::clicked, this, [queue] {
        if (!queue)
            return;
        queue->setPendingQueue({});
        queue->postVideoQueueChanged();
    });
    m_confirmation = box;
    box->open();
}
