#pragma once

#include "entrylist.h"
#include "scheduleedit.h"
#include "schedulestore.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QSize>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// The main window's list in miniature: a scroll area of the given size
// holding the rows of the store's entries.
struct EntryListRig {
    QWidget window;
    QScrollArea *scroll = nullptr;
    std::unique_ptr<EntryList> list;

    EntryListRig(ScheduleStore *store, QSize size)
    {
        auto *v = new QVBoxLayout(&window);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto *place = new QWidget;
        auto *grid = new QGridLayout(place);
        scroll->setWidget(place);
        v->addWidget(scroll);
        list = std::make_unique<EntryList>(scroll, grid, store,
                                           [](QWidget *parent) { return new ScheduleEdit(parent); });
        window.resize(size);
    }
};
