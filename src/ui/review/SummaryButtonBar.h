#pragma once

// The review sheet's button bar, left to right: the workbook export (testers
// only), flexible space, Cancel and the primary button (ask the agent in
// preview, copy the videos in review). Ctrl+Return presses the primary and
// Ctrl+Esc Cancel; a disabled button ignores its shortcut. 20 in on every
// side, over the window colour blended with 5 % gray.

#include <QPushButton>
#include <QWidget>

#include <optional>

class CategorizeVideosSummary;
class QLabel;

// The primary button: one line in review; in preview the agent's line over a
// caption with the number of clips the agent will be asked about.
class SummaryPrimaryButton : public QPushButton
{
    Q_OBJECT
public:
    explicit SummaryPrimaryButton(QWidget *parent = nullptr);
    // One line: `first` as the button's text. Two lines: both as labels.
    void setLines(const QString &first, const std::optional<QString> &second);
    QString firstLine() const { return m_first; }
    std::optional<QString> secondLine() const { return m_second; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QString m_first;
    std::optional<QString> m_second;
    QWidget *m_stack;
    QLabel *m_line1;
    QLabel *m_line2;
};

class SummaryButtonBar : public QWidget
{
    Q_OBJECT
public:
    SummaryButtonBar(CategorizeVideosSummary *summary, QWidget *parent = nullptr);

    QPushButton *exportButton() const { return m_export; }
    QPushButton *cancelButton() const { return m_cancel; }
    SummaryPrimaryButton *primaryButton() const { return m_primary; }

    // The texts, the agent's clip count, the primary's state and the export's presence.
    void refresh();

private:
    QString text(const QString &key) const;

    CategorizeVideosSummary *m_summary;
    QPushButton *m_export;
    QPushButton *m_cancel;
    SummaryPrimaryButton *m_primary;
};
