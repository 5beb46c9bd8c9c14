#pragma once

// The middle of the review sheet: the sheet's destination line and advanced
// settings above the review table. They stay in place while the rows scroll
// (the table's header stays pinned too); the table's frame has corners of
// radius 8. The sheet's screen builds the two panels and hands them in;
// either may be null.
//
//     auto *content = new ReviewTableContent(sheet, destinationLine, advancedSettings, parent);
//     content->tableView(); // the ReviewTableView

#include <QWidget>

class CategorizeVideosSummary;
class ReviewTableView;

class ReviewTableContent : public QWidget
{
    Q_OBJECT
public:
    ReviewTableContent(CategorizeVideosSummary *sheet, QWidget *destinationLine = nullptr,
                       QWidget *advancedSettings = nullptr, QWidget *parent = nullptr);

    ReviewTableView *tableView() const { return m_table; }

private:
    ReviewTableView *m_table;
};
