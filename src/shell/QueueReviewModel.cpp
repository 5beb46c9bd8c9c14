/*
 * Keeps its own copy of the pending queue as table rows and reconciles the copy with the queue
 * whenever the queue signals a change. Removals are applied inside that signal; insertions are
 * left to a posted call that adds a bounded batch and posts itself again until the copy has caught
 * up. The cells read the copy, which can lag behind, while the counted text reads the queue
 * itself. Rows are matched by id alone, so a changed field of a video already shown does not by
 * itself refresh its row.
 */
#include "shell/QueueReviewModel.h"

#include "foundation/LocalizationManager.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

QueueReviewModel::QueueReviewModel(VideoQueueManager &queue, LocalizationManager &localization, QObject *parent)
    : QAbstractTableModel(parent)
    , m_queue(&queue)
    , m_localization(&localization)
    , m_videos(m_queue->pendingQueue())
{
    connect(m_queue, &VideoQueueManager::pendingQueueChanged, this, &QueueReviewModel::queueChanged);
    // Titles are looked up afresh in headerData, so views only need telling to ask again, for
    // sections 0 to 3.
    connect(m_localization, &LocalizationManager::changed, this,
            [this] { emit headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1); });
}

void QueueReviewModel::queueChanged()
{
    // An intake signals twice: its videos appended, then sorted into place.
    // Removals are safe to follow at once; arrivals wait for the sorted order.
    dropRemovedRows(m_queue ? m_queue->pendingQueue() : QList<QueuedVideo>());
    scheduleCatchUp();
}

void QueueReviewModel::dropRemovedRows(const QList<QueuedVideo> &queued)
{
    QSet<QUuid> ids;
    ids.reserve(queued.size());
    for (const QueuedVideo &video : queued)
        ids.insert(video.id);
    // Bottom up, one removal per run of adjacent rows.
    for (qsizetype last = m_videos.size() - 1; last >= 0; --last) {
        if (ids.contains(m_videos.at(last).id))
            continue;
        // Example: rows A B C D E and a queue of A and E. The scan stops at D (3), first walks
        // down to 1, and rows 1 to 3 go in one removal. Setting last to 1 lets the loop go on at
        // row 0. Working upwards from the end keeps the indexes still to be visited valid.
        qsizetype first = last;
        while (first > 0 && !ids.contains(m_videos.at(first - 1).id))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        m_videos.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

void QueueReviewModel::scheduleCatchUp()
{
    // Several changes before the next turn share one posted call.
    if (m_catchUpScheduled)
        return;
    m_catchUpScheduled = true;
    QMetaObject::invokeMethod(this, &QueueReviewModel::catchUp, Qt::QueuedConnection);
}

void QueueReviewModel::catchUp()
{
    // Cleared before the work, since the scheduling at the end would otherwise return early and
    // leave the remaining videos without rows.
    m_catchUpScheduled = false;
    const QList<QueuedVideo> queued = m_queue ? m_queue->pendingQueue() : QList<QueuedVideo>();
    // From here on each row's id is also in queued, so rows and queue can differ only by order and
    // by arrivals.
    dropRemovedRows(queued);
    QSet<QUuid> shown;
    shown.reserve(m_videos.size());
    for (const QueuedVideo &video : std::as_const(m_videos))
        shown.insert(video.id);

    // The rows kept must stand in the queue's order; only a queue written
    // over as a whole in another order (never an intake or a removal) is not
    // followed row by row.
    qsizetype kept = 0;
    for (const QueuedVideo &video : queued) {
        if (!shown.contains(video.id))
            continue;
        // Example: rows A C against queue A B C pass, as B is skipped and A and C match rows 0 and
        // 1. Rows C A fail at once, because A meets C. The reset takes the whole queue in one go,
        // whatever the batch size, so nothing is left to schedule.
        if (kept >= m_videos.size() || m_videos.at(kept).id != video.id) {
            beginResetModel();
            m_videos = queued;
            endResetModel();
            return;
        }
        ++kept;
    }

    int budget = kInsertBatch;
    qsizetype row = 0;
    qsizetype i = 0;
    // Walks the queue and the rows side by side. Rows A D and queue A B C D: A advances both
    // positions, B and C form a run of two inserted as rows 1 to 2, then D is found already shown.
    // A run is also cut off when the budget ends.
    while (i < queued.size() && budget > 0) {
        if (shown.contains(queued.at(i).id)) {
            ++i;
            ++row;
            continue;
        }
        qsizetype count = 0;
        while (i + count < queued.size() && count < budget && !shown.contains(queued.at(i + count).id))
            ++count;
        beginInsertRows(QModelIndex(), int(row), int(row + count - 1));
        // Opens the gap with empty entries and then overwrites them, so the tail moves once per
        // run. Both steps must stay between the begin and end calls.
        m_videos.insert(row, count, QueuedVideo());
        std::copy(queued.cbegin() + i, queued.cbegin() + i + count, m_videos.begin() + row);
        endInsertRows();
        i += count;
        row += count;
        budget -= int(count);
    }
    // With 1200 arrivals the turns insert 500, 500 and 200; the last leaves budget over and stops.
    // Exactly 500 use up the budget, but the equal sizes save an idle turn.
    if (budget == 0 && m_videos.size() < queued.size())
        scheduleCatchUp();
}

int QueueReviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_videos.size());
}

int QueueReviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString QueueReviewModel::folderPath(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).path();
}

QString QueueReviewModel::fileName(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

QString QueueReviewModel::createdText(const QDateTime &date)
{
    return QLocale::system().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString QueueReviewModel::countedText(const QString &key) const
{
    // Counts the queue, not the rows, so the number is right even while rows are still being
    // added.
    return m_localization->localizedText(
        key, {{QStringLiteral("{count}"), QString::number(m_queue ? m_queue->pendingQueue().size() : 0)}});
}

QString QueueReviewModel::removeButtonName(const QUrl &url)
{
    return QStringLiteral("Remove ") + url.fileName();
}

QVariant QueueReviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_videos.size())
        return QVariant();
    const QueuedVideo &video = m_videos.at(index.row());
    switch (index.column()) {
    case created:
        if (role == Qt::DisplayRole)
            return createdText(video.creationDate);
        break;
    case folder:
        // Shown elided in the middle when long: the whole path is the tooltip
        // and what assistive technology reads.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return folderPath(video.url);
        break;
    case name:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return fileName(video.url);
        break;
    case remove:
        // This column has no display text, only a name and a description for assistive technology.
        if (role == Qt::AccessibleTextRole)
            return removeButtonName(video.url);
        if (role == Qt::AccessibleDescriptionRole)
            return QStringLiteral("Delete removes the video from the queue.");
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant QueueReviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case created:
        return m_localization->localizedString(QStringLiteral("queued_videos_dialog.created_column"));
    case folder:
        return m_localization->localizedString(QStringLiteral("queued_videos_dialog.folder_column"));
    case name:
        return m_localization->localizedString(QStringLiteral("queued_videos_dialog.name_column"));
    default:
        return QString();
    }
}
