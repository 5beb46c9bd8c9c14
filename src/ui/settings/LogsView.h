#pragma once

// The logs tab: a search field and the export button, the severity filter
// with the counts and "clear all", one page of entries (or "Loading logs..."
// while a page is read), and the paging row. LogsPageModel holds the state
// and the rules; this view lays them out and forwards.

#include "controls/ThemeColor.h"
#include "foundation/UserPrompts.h"
#include "settingswindow/LogsPageModel.h"
#include "settingswindow/SettingsWindowContext.h"

#include <QList>
#include <QWidget>

#include <memory>

class LogRowView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

struct LogsViewInputs
{
    LogActor *log = nullptr; // globalLog() when null
    // Replaces the log's page read (tests hold a load with it).
    decltype(LogsPageInputs::reader) reader;
    // The save panel and alerts; dialogs over this view when null.
    UserPrompts *prompts = nullptr;
    // The search wait's timer (see LogsPageInputs::makeTimer).
    decltype(LogsPageInputs::makeTimer) makeTimer = {};
};

class LogsView : public QWidget
{
    Q_OBJECT
public:
    LogsView(SettingsWindowContext context, LogsViewInputs inputs = {}, QWidget *parent = nullptr);
    ~LogsView() override;

    LogsPageModel *model() const { return m_model; }

    QLineEdit *searchField() const { return m_search; }
    QPushButton *downloadButton() const { return m_download; }
    QComboBox *severityPicker() const { return m_severity; }
    QLabel *countsLabel() const { return m_counts; }
    QPushButton *clearAllButton() const { return m_clearAll; }
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    QLabel *pageLabel() const { return m_page; }
    bool isShowingLoading() const;
    QList<LogRowView *> rows() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void retranslate();
    void rebuildRows();

    SettingsWindowContext m_context;
    std::unique_ptr<UserPrompts> m_ownPrompts;
    LogsPageModel *m_model = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_download = nullptr;
    QLabel *m_filterLabel = nullptr;
    QComboBox *m_severity = nullptr;
    QLabel *m_counts = nullptr;
    QPushButton *m_clearAll = nullptr;
    QStackedWidget *m_content = nullptr;
    QVBoxLayout *m_rowStack = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QLabel *m_page = nullptr;
    QList<LogEntry> m_shownEntries;
};

// One entry of the list: severity icon, message, time and severity badge.
// A click toggles its highlight; its context menu copies the message or the
// whole entry as one line.
class LogRowView : public QWidget
{
    Q_OBJECT
public:
    LogRowView(LogEntry entry, const LogsPageModel *model, QWidget *parent = nullptr);

    const LogEntry &entry() const { return m_entry; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QLabel *messageLabel() const { return m_message; }
    QLabel *timestampLabel() const { return m_timestamp; }
    QLabel *badge() const { return m_badge; }
    // The context menu (the caller owns it): "Copy Message", "Copy Full Log Entry".
    class QMenu *makeContextMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LogEntry m_entry;
    QString m_fullText;
    bool m_selected = false;
    QLabel *m_message;
    QLabel *m_timestamp;
    QLabel *m_badge;
};

// The severities' symbol and colour.
QString logSeveritySymbol(LogSeverity severity);
ThemeColor logSeverityColor(LogSeverity severity);
