#pragma once

// The review table to assistive technology. The table paints its cells, so
// it answers for them itself: a table whose children are the column headers
// and then the cells in reading order, each cell with the role of the control
// it paints (a combo box for the folder, a button for the tags and the
// copyable texts, a link for the source file, editable text for the name,
// text otherwise), a name made of its column and its value, its state
// (focused, editable, with a popup) and the actions a click or a key has
// (press, show menu, focus).

#include <QAccessibleInterface>

#include <functional>

class ReviewTableView;

// Makes every ReviewTableView answer with the table above (once per process).
void installReviewTableAccessibility();

// The accessible cell of the table at (row, section), or null.
QAccessibleInterface *reviewCellAccessible(ReviewTableView *view, int row, int section);

// Sends an event of the table to assistive technology (dropped by Qt while
// none listens), and to the observer, if one is set.
void announceReviewTableEvent(QAccessibleEvent *event);
// Sees every event the table sends, whether or not assistive technology
// listens (tests); empty to stop.
void setReviewTableEventObserver(std::function<void(QAccessibleEvent *)> observer);
