#pragma once

#include "queue/VideoQueueManager.h"

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

#include <optional>

class LocalizationManager;
class UserPrompts;
class QFontMetrics;
class QLabel;
class QPushButton;
class QTableView;
class QueueReviewModel;

// The remove button of every queued video's row, painted and hit-tested in
// the table's remove column: a cross in a circle, red while the pointer is
// over it, otherwise gray at half opacity.
// A click on it removes the row's video from the queue.
class DeleteButtonDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 16;

    explicit DeleteButtonDelegate(VideoQueueManager *queue, QObject *parent = nullptr);

    // Where the button sits in its cell.
    static QRect buttonRect(const QRect &cell);
    // The cell whose button the pointer is over (none: an invalid index).
    void setHovered(const QModelIndex &index) { m_hovered = index; }
    QModelIndex hovered() const { return m_hovered; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QPointer<VideoQueueManager> m_queue;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_pressed;
};

// The videos waiting for the next batch: remove single ones, empty the queue
// after a confirmation, close, or organize them. Shown as a 650 x 400 sheet;
// its columns fill the width, long folders and names are elided in the middle
// (the whole text is the cell's tooltip and accessible name).
class QueueReviewWindow : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize kSize{650, 400};

    // Its confirmation and alert are asked through `prompts`.
    QueueReviewWindow(VideoQueueManager &queue, LocalizationManager &localization, UserPrompts &prompts,
                      QWidget *parent = nullptr);
    ~QueueReviewWindow() override;

    QTableView *table() const { return m_table; }
    QueueReviewModel *model() const { return m_model; }
    QLabel *titleLabel() const { return m_title; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *organizeButton() const { return m_organize; }
    // The open clear-queue confirmation, or null.
    QDialog *clearConfirmation() const { return m_confirmation; }
    QDialog *startErrorAlert() const { return m_startErrorAlert; }
    DeleteButtonDelegate *deleteButton() const { return m_deleteButton; }
    // The remove button of a row, in the table's viewport.
    QRect deleteButtonRect(int row) const;
    // Removes the video of the row with the keyboard focus (Delete, Backspace).
    void removeCurrentVideo();

    void organize();
    void confirmClear();

    // `text` in at most `maxLines` lines of `width` pixels: lines taken from
    // its start (broken after a "/" where one fits), the last one with its
    // middle left out ("…") when the rest is still too long.
    static QStringList elidedLines(const QString &text, const QFontMetrics &metrics, int width, int maxLines);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    // Widens the folder and name columns so the columns fill the table.
    void fitColumns();
    // Hover and cursor of the remove buttons for the pointer at `position`
    // in the viewport (none: outside it); again after rows move under it.
    void trackPointer(std::optional<QPoint> position);
    void showStartErrorIfAny();

    QPointer<VideoQueueManager> m_queue;
    LocalizationManager *m_localization;
    UserPrompts *m_prompts;
    QueueReviewModel *m_model;
    QLabel *m_title;
    QTableView *m_table;
    DeleteButtonDelegate *m_deleteButton;
    std::optional<QPoint> m_pointer;
    QPushButton *m_clear;
    QPushButton *m_close;
    QPushButton *m_organize;
    QPointer<QDialog> m_confirmation;
    QPointer<QDialog> m_startErrorAlert;
};
