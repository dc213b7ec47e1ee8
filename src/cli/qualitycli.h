#pragma once

#include <QStringList>

class QTextStream;

// pravix --quality FILE.dat [--element EL --edge ED] [--mode trans|fluo]
// [--format text|json] [--columns MAP] [--d SPACING] [-c FILE] [-e]: checks
// one data file with the configuration's column map and thresholds and prints
// its figures and verdict.

// Exit codes of the quality check.
enum QualityExit { QualityExitGood = 0, QualityExitPoor = 1, QualityExitUnreadable = 2 };

// True when the arguments name the quality check.
bool isQualityCommand(const QStringList &args);

// Runs the check on the arguments (args[0] is the program); needs a core
// application. Returns the exit code: 0 good, 1 poor or bad, 2 the file
// cannot be read or the arguments are wrong.
int runQualityTool(const QStringList &args, QTextStream &out, QTextStream &err);
