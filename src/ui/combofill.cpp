/*
 * The names are added after any items the box already holds.
 */
#include "combofill.h"

#include "optiontables.h"

#include <QComboBox>

void fillCombo(QComboBox *box, const OptionList &list)
{
    box->addItems(list.names);
}
