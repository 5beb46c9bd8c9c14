#pragma once

// Rounded corners for a widget whose own parts paint to its edges (a table:
// its header, viewport and scroll bars). A child laid over the widget paints
// what lies outside a rounded rectangle of the given radius in the colour
// behind the widget (its parent's window colour), with smoothed edges; it
// takes no clicks and no focus, follows the widget's size and stays above
// the widget's other children.
//
//     roundCorners(tableView, 8);

class QWidget;

// The corner layer made for `widget` (owned by it).
QWidget *roundCorners(QWidget *widget, double radius);
