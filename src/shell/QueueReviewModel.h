#pragma once

// The queued videos as a table for the queue review window: created, folder,
// name and a column for the remove button. Follows the pending queue live.

#include "queue/VideoQueueManager.h"

#include <QAbstractTableModel>
#include <QPointer>

class LocalizationManager;

class QueueReviewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { created, folder, name, remove, columnCount_ };
    static constexpr int kColumnWidths[columnCount_] = {155, 200, 165, 30};

    explicit QueueReviewModel(VideoQueueManager *queue = nullptr, LocalizationManager *localization = nullptr,
                              QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QueuedVideo videoAt(int row) const { return m_videos.value(row); }
    VideoQueueManager &queue() const { return *m_queue; }

    // The folder that holds the video (its path without the file name).
    static QString folderPath(const QUrl &url);
    static QString fileName(const QUrl &url);
    // The creation date in the system's short date and time format.
    static QString createdText(const QDateTime &date);
    // A text of the window with "{count}" replaced by the number of queued videos.
    QString countedText(const QString &key) const;

private:
    void reload();

    QPointer<VideoQueueManager> m_queue;
    LocalizationManager *m_localization;
    QList<QueuedVideo> m_videos;
};
