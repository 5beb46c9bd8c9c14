#pragma once

// Small looks the shell's views share.

class QPushButton;
class QWidget;

// A button drawn in the accent colour with white text: the window's main action.
void makeProminent(QPushButton *button);
// Text in the secondary colour (captions, explanations).
void makeSecondaryText(QWidget *widget);
