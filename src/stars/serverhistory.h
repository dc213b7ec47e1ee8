#pragma once

#include <QString>

// The server history file in the working directory: lines "A: host" and
// "P: port", only ever appended to.
inline constexpr char historyFileName[] = "SSVHistory.dat";

// The last host and port recorded; both empty when the file cannot be read.
void readHistory(QString &host, QString &port);
// Appends text to the history file; a failure is silent.
void appendHistory(const QString &text);
