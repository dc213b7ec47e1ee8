#pragma once

class QComboBox;
struct OptionList;

// Appends every display name of an option list to a selector, in order.
void fillCombo(QComboBox *box, const OptionList &list);
