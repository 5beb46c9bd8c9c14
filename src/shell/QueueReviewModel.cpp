#include "shell/QueueReviewModel.h"

#include "foundation/LocalizationManager.h"

#include <QFileInfo>
#include <QLocale>

QueueReviewModel::QueueReviewModel(VideoQueueManager *queue, LocalizationManager *localization, QObject *parent)
    : QAbstractTableModel(parent)
    , m_queue(queue ? queue : &VideoQueueManager::shared())
    , m_localization(localization ? localization : &LocalizationManager::shared())
    , m_videos(m_queue->pendingQueue())
{
    connect(m_queue, &VideoQueueManager::pendingQueueChanged, this, &QueueReviewModel::reload);
    connect(m_localization, &LocalizationManager::changed, this,
            [this] { emit headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1); });
}

void QueueReviewModel::reload()
{
    beginResetModel();
    m_videos = m_queue ? m_queue->pendingQueue() : QList<QueuedVideo>();
    endResetModel();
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
    QString text = m_localization->localizedString(key);
    text.replace(QStringLiteral("{count}"), QString::number(m_queue ? m_queue->pendingQueue().size() : 0));
    return text;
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
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return folderPath(video.url);
        break;
    case name:
        if (role == Qt::DisplayRole)
            return fileName(video.url);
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
