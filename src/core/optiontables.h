#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One monochromator crystal line: Crystal NAME D EMIN EMAX ALIAS...
struct CrystalDef {
    QString name;
    double d = 0;
    double eMin = 0;          // eV, excluded
    double eMax = 0;          // eV, included
    QStringList aliases;
};

struct CrystalTable {
    QList<CrystalDef> crystals;
    double minEnergy = 100000;
    double maxEnergy = 0;

    void read(const QStringList &rests);
    // First crystal with eMin < energy <= eMax (energy in eV), else 0.
    int properCrystal(double energy) const;
    // Selector position (list position + 1) of the first crystal naming text
    // among its aliases, case-sensitive; 0 when none.
    int indexOfAlias(const QString &text) const;
    void clear();
};

// The choices of one schedule-editor selector, one per configuration line.
struct OptionList {
    QStringList names;
    QList<QStringList> keywords;

    void read(const QStringList &rests);
    int indexOf(const QString &text) const;
    void clear();
};

struct MeasModeCode {
    int measMode = 0;   // 1 fluorescence, 0 transmission
    int code = 0;
};

struct SetupMode {
    int number = 0;
    double eLow = 0;    // eV
    double eHigh = 0;   // eV
};

struct SetupModeTable {
    QList<SetupMode> modes;
    int defaultMode = 0;

    void read(const QStringList &rests);
    void readDefault(const QString &value);
    // Position of the first mode covering energy (eV, both ends included),
    // else defaultMode.
    int modeFor(double energy) const;
    void clear();
};

CrystalTable &crystals();
OptionList &darkOptions();
OptionList &tuneOptions();
OptionList &scanTypeOptions();
OptionList &measModeOptions();
OptionList &blockSetupOptions();
OptionList &stdTypeOptions();
QList<MeasModeCode> &quickMeasModeCodes();
QList<MeasModeCode> &stepMeasModeCodes();
SetupModeTable &hocModes();
SetupModeTable &monoModes();

QList<MeasModeCode> readMeasModeCodes(const QStringList &rests);
// Code to send for a measurement mode: scan type 0 quick list, 1 step list.
int measModeCode(int measMode, int scanType);

// Reads every table from the configuration store, in start-up order.
void readOptionTables();
