#pragma once

// The queued videos as a table for the queue review window: created, folder,
// name and a column for the remove button. Follows the pending queue live.

#include "queue/VideoQueueManager.h"

#include <QAbstractTableModel>
#include <QPointer>

class LocalizationManager;

// Rows follow the queue by inserts and removals, never by a reset: a video
// that leaves the queue leaves its row at once; videos that arrive are
// inserted on the next turn of the event loop (after the queue has sorted
// them into place), at most kInsertBatch rows a turn, so a drop of thousands
// of clips fills the table in steps the window stays responsive between.
class QueueReviewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { created, folder, name, remove, columnCount_ };
    // The widths at the window's design size; the window widens the folder
    // and name columns to fill its table.
    static constexpr int kColumnWidths[columnCount_] = {155, 200, 165, 30};
    static constexpr int kInsertBatch = 500;

    QueueReviewModel(VideoQueueManager &queue, LocalizationManager &localization, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QueuedVideo videoAt(int row) const { return m_videos.value(row); }
    VideoQueueManager &queue() const { return *m_queue; }
    // True while videos of the queue still wait for their rows.
    bool isCatchingUp() const { return m_catchUpScheduled; }

    // The folder that holds the video (its path without the file name).
    static QString folderPath(const QUrl &url);
    static QString fileName(const QUrl &url);
    // The creation date in the system's short date and time format.
    static QString createdText(const QDateTime &date);
    // A text of the window with "{count}" replaced by the number of queued videos.
    QString countedText(const QString &key) const;
    // "Remove " and the file name: what the row's remove button is called.
    static QString removeButtonName(const QUrl &url);

private:
    void queueChanged();
    // Removes the rows whose videos have left the queue.
    void dropRemovedRows(const QList<QueuedVideo> &queued);
    // Inserts up to kInsertBatch rows for videos that have arrived, and
    // schedules itself again while more wait.
    void catchUp();
    void scheduleCatchUp();

    QPointer<VideoQueueManager> m_queue;
    LocalizationManager *m_localization;
    QList<QueuedVideo> m_videos;
    bool m_catchUpScheduled = false;
};
