#pragma once

#include <QMetaType>

// The kind of manual set-up change a prompt asks the operator for.
enum PromptType { ChangeICGases = 0, ChangeHOCMMode = 1, ChangeMonoMode = 2 };

Q_DECLARE_METATYPE(PromptType)
