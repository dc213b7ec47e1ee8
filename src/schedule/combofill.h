#pragma once

struct OptionList;
class QComboBox;

// Puts the choices of an option list into a selector.
void fillCombo(QComboBox *box, const OptionList &list);
