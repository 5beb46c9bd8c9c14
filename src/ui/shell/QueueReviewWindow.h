#pragma once

#include "queue/VideoQueueManager.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class LocalizationManager;
class QLabel;
class QPushButton;
class QTableView;
class QueueReviewModel;

// The remove button of a queued video's row: a cross in a circle, red while
// the pointer is over it. Its pointing-hand cursor is the button's own, so a
// row that goes away under the pointer leaves no cursor behind.
class DeleteButton : public QAbstractButton
{
    Q_OBJECT
public:
    DeleteButton(QueuedVideo video, VideoQueueManager *queue, QWidget *parent = nullptr);

    bool isHovered() const { return m_isHovered; }
    QueuedVideo video() const { return m_video; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QueuedVideo m_video;
    QPointer<VideoQueueManager> m_queue;
    bool m_isHovered = false;
};

// The videos waiting for the next batch: remove single ones, empty the queue
// after a confirmation, close, or organize them. Shown as a 650 x 400 sheet.
class QueueReviewWindow : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize kSize{650, 400};

    explicit QueueReviewWindow(VideoQueueManager *queue = nullptr, LocalizationManager *localization = nullptr,
                               QWidget *parent = nullptr);
    ~QueueReviewWindow() override;

    QTableView *table() const { return m_table; }
    QueueReviewModel *model() const { return m_model; }
    QLabel *titleLabel() const { return m_title; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *organizeButton() const { return m_organize; }
    // The open clear-queue confirmation, or null.
    QMessageBox *clearConfirmation() const { return m_confirmation; }
    QMessageBox *startErrorAlert() const { return m_startErrorAlert; }
    DeleteButton *deleteButtonAt(int row) const;

    void organize();
    void confirmClear();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showStartErrorIfAny();

    QPointer<VideoQueueManager> m_queue;
    LocalizationManager *m_localization;
    QueueReviewModel *m_model;
    QLabel *m_title;
    QTableView *m_table;
    QPushButton *m_clear;
    QPushButton *m_close;
    QPushButton *m_organize;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_startErrorAlert;
};
