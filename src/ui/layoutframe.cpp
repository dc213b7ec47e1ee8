/*
 * Sets up the form and keeps the grid's widgets at its top.
 */
#include "layoutframe.h"

LayoutFrame::LayoutFrame(QWidget *parent)
    : QFrame(parent)
{
    ui.setupUi(this);
    ui.Layout->setAlignment(Qt::AlignTop);
}
