#pragma once

// The review table's read-only texts that the user takes with one click. They
// are drawn and clicked through the table's cell delegate (no widget per
// cell): a leading text in a frame with 4 pixels of padding, tinted blue at
// 0.1 opacity under the pointer, with the pointing hand.

#include <QFont>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>

class FolderRevealer;
class QPainter;
class QPalette;

// A text (creation date, transcription, GPS position) copied when clicked.
class CopyableTextView
{
public:
    static constexpr int kPadding = 4;
    static constexpr qreal kCornerRadius = 4;

    // The frame inside the cell's content rectangle: the full width, the
    // text's height plus the padding, centred vertically.
    static QRect frame(const QRect &content, int textHeight);
    // The tint of a hovered frame (the frame's text is drawn by the caller).
    static void paintBackground(QPainter *painter, const QRect &frame, bool hovered, const QPalette &palette);
    // Clears the clipboard, puts `text` on it as plain text, then calls onCopy.
    static void copy(const QString &text, const std::function<void()> &onCopy);
};

// The folder of a source clip: a click shows the clip selected in the file
// manager and copies the shown path. `path` and `fileURL` are independent.
class ClickablePathView
{
public:
    static void activate(const QString &path, const QUrl &fileURL, FolderRevealer &revealer,
                         const std::function<void()> &onCopy);
};
