#pragma once

#include <QString>

class QAbstractButton;
class QLineEdit;
class QWidget;

// Widths that follow the texts, so that no field or button of an entry is
// cut in any language.

// The width a line edit needs to show text whole.
int lineEditWidthFor(const QLineEdit *edit, const QString &text);
// Keeps a line edit at least as wide as sample, and as its own text as it
// changes, up to capChars average characters.
void fitLineEdit(QLineEdit *edit, const QString &sample, int capChars = 48);
// Keeps a button at least as wide as its text (a check box: and its box);
// a push button just as wide, not a standard button's width.
void fitButton(QAbstractButton *button);
