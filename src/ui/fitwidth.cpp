#include "fitwidth.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {

// Room for the cursor and a rounding pixel or two.
const int slack = 4;

void refit(QLineEdit *edit, int sampleWidth, int cap)
{
    const int wanted = qBound(sampleWidth, lineEditWidthFor(edit, edit->text()), qMax(sampleWidth, cap));
    if (edit->minimumWidth() != wanted)
        edit->setMinimumWidth(wanted);
}

} // namespace

int lineEditWidthFor(const QLineEdit *edit, const QString &text)
{
    const QMargins m = edit->textMargins();
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    // The line edit keeps two pixels each side of its text besides the frame.
    return edit->fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 2 * frame + 4 + slack;
}

void fitLineEdit(QLineEdit *edit, const QString &sample, int capChars)
{
    const int sampleWidth = lineEditWidthFor(edit, sample);
    const int cap = lineEditWidthFor(edit, QString()) + edit->fontMetrics().averageCharWidth() * capChars;
    refit(edit, sampleWidth, cap);
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit, sampleWidth, cap] { refit(edit, sampleWidth, cap); });
}

void fitButton(QAbstractButton *button)
{
    // A push button's own hint asks for a wide standard button; the text and
    // its margins are what must fit. Check boxes keep room for their box.
    int wanted = button->fontMetrics().horizontalAdvance(button->text()) + 16;
    if (!qobject_cast<QPushButton *>(button))
        wanted = qMax(wanted, button->minimumSizeHint().width());
    else
        button->setMaximumWidth(qMax(wanted, button->minimumWidth()));
    if (button->minimumWidth() < wanted)
        button->setMinimumWidth(wanted);
}
