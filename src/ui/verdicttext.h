#pragma once

#include "quality.h"

#include <QString>
#include <QStringList>

// The data check's verdicts and reasons in the operator's language. The
// check words them in English, as the tools print them and the record keeps
// them; the window shows them through these.

// A verdict by its English name ("good", "poor", ...); other texts as they are.
QString verdictText(const QString &name);
QString verdictText(QualityVerdict verdict);
// One reason as the check wrote it, with its figures and names kept; a
// reason of unknown wording stays as it is.
QString reasonText(const QString &reason);
QStringList reasonTexts(const QStringList &reasons);
