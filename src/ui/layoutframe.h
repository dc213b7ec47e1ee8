#pragma once

#include "ui_layoutframe.h"

#include <QFrame>

class QGridLayout;

// A window of its own holding one grid in a scroll area; the main window shows
// its cut buffer in it.
class LayoutFrame : public QFrame
{
    Q_OBJECT
public:
    explicit LayoutFrame(QWidget *parent = nullptr);

    // The grid that receives the widgets shown in this window.
    QGridLayout *entryLayout() const { return ui.Layout; }

private:
    Ui::LayoutFrame ui;
};
