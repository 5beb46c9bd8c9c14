#pragma once

// The columns menu of the review sheet's search bar: a flat 120-pixel button
// with the "checklist" symbol whose menu holds one checkable item per column
// the sheet offers. The items are built again at every opening, so they follow
// the sheet's mode and whether any operation has a transcription; choosing
// one flips that column's flag in the sheet's `columnVisibility`.

#include <QPointer>
#include <QToolButton>

class CategorizeVideosSummary;
class QMenu;

class ReviewColumnsMenuButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kWidth = 120;

    explicit ReviewColumnsMenuButton(CategorizeVideosSummary *sheet, QWidget *parent = nullptr);

    QMenu *columnsMenu() const { return m_menu; }
    // Fills the menu from the sheet's current state (run before each opening).
    void rebuildMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retitle();

    QPointer<CategorizeVideosSummary> m_sheet;
    QMenu *m_menu;
};
