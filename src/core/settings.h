#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

class Config;

// Where the data check calls a spectrum poor or bad. One plain value with its
// defaults; the settings fill it from the QUALITY_* keys.
struct QualityThresholds {
    double poorStepTrans = 0.2;     // edge step below: poor (transmission, ln units)
    double badStepTrans = 0.05;     // below: bad
    double poorStepFluo = 0.01;     // the same for If/I0
    double badStepFluo = 0.002;
    double maxEdgeShift = 20;       // eV between E0 and the table's edge; beyond: bad
    double poorNoise = 0.03;        // RMS of μ's second difference over the step; above: poor
    double badNoise = 0.1;          // above: bad
    double dropoutLevel = 0.5;      // a point whose I0 rate is below this part of the median is a dropout
    int poorDropouts = 1;           // this many dropouts or more: poor
    int badDropouts = 5;            // this many or more: bad
    double glitchK = 6;             // a glitch leaves both neighbours by more than k x the point noise
    int poorGlitches = 3;           // this many glitches or more: poor
    int badGlitches = 20;           // this many or more: bad
};

// Every scalar setting of the program as one value, read once from the
// configuration store. The member initializers are the defaults; the table of
// keys (settingKeys()) says which key fills which member and how. The option
// tables (crystals, modes, editor lists) are read by optiontables.h.
struct Settings {
    // The STARS server and the nodes on it.
    QString starsHost = QStringLiteral("localhost");
    QString starsPort = QStringLiteral("6057");   // as written: the client converts it
    QString nodeName = QStringLiteral("Orvex");
    QString keyFile = QStringLiteral("Orvex.key");
    QString targetName = QStringLiteral("Zoltrec");
    bool connectToStars = true;
    QStringList initCmdsOnStars;   // the rest of every line: "NODE command"
    QStringList initCmdsOnTarget;
    QStringList stopCmds;
    std::optional<double> starsReconnectS;   // absent: no reconnection of our own

    // Start directory of the file choosers: -root, else ROOT_DIR, else home.
    QString rootDir;

    // The run state others follow, and the notification command.
    bool publishRunState = false;
    double heartbeatS = 60;
    QString watchNode;
    QString watchKey;
    // The web view (pravix --serve).
    QString webListen = QStringLiteral("127.0.0.1:8470");
    QString webNode;
    QString webKey;
    QString webUsers;             // users file; empty: no logins (loopback only)
    QStringList webBeamlines;     // the rest of every line: "NAME CONFIG_FILE"
    QStringList remoteControlNodes;   // nodes whose stop requests Pravix takes; empty: none
    QStringList notifyCommand;    // program and arguments; empty: none
    double promptOverdueMin = 15;

    // The record, and what it knows of the measurement program.
    QString historyDb;            // empty: the default database
    QString logDir;               // empty: log/ in the application data folder
    std::optional<double> simTimeScale;   // absent: the real measurement program
    double stallWarningMin = 30;

    // The run plan's figures; absent: the duration model's own default.
    struct PlanTimes {
        std::optional<double> energyMoveS;
        std::optional<double> energyMoveSPerKeV;
        std::optional<double> holderMoveS;
        std::optional<double> darkS;
        std::optional<double> stepPointOverheadS;
        std::optional<double> quickOverheadS;
        std::optional<double> promptResponseS;
        std::optional<double> entryOverheadS;
    } plan;

    // The operator's hours, "hh:mm": when they leave (empty: never) and
    // when someone is back.
    QString operatorLeaves;
    QString operatorReturns = QStringLiteral("08:30");

    // Retakes.
    int retakeOnError = 0;
    double retakeDelayS = 30;
    bool skipFailed = false;
    bool retakeOnTargetRestart = false;
    bool retakePoor = false;
    std::optional<double> retakeScanEndWaitS;   // absent: the plan's scan time plus 60 s

    // The beam current watch: NODE MIN_MA [SETTLE_S] [EVENT]; empty: off.
    QStringList beamCurrent;
    double beamNodeLostS = 600;   // a ring node away during a hold keeps it this long

    // The data check.
    QString dataDir;              // empty: no check
    double qualityWaitS = 30;
    QString dataColumns;          // the column map; empty: the 9809 layout
    QualityThresholds quality;

    // Values that could not be used, each in words with the value kept
    // ("QUALITY_WAIT_S [soon] cannot be used; 30 is kept").
    QStringList problems;
};

// How a key's text becomes its member. Numbers that cannot be read, or lie
// outside the type's range, leave the default.
enum class SettingType {
    Text,             // the value as written (an assigned empty value stays empty)
    Lines,            // the rest of every line of the key, in order
    Words,            // the items of the key's last line
    Rest,             // the key's last line after the key, trimmed
    Switch,           // on when the value is the integer 1
    Count,            // an integer of 0 or more
    Number,           // a number of 0 or more
    Positive,         // a number above 0
    OptionalNumber,   // a number of 0 or more, or absent
    OptionalPositive, // a number above 0, or absent
    Table,            // read by the option tables, not into Settings
};

// One key: its name, how it is read and into which member, and what it means.
struct SettingKey {
    template<typename T>
    using Member = T &(*)(Settings &);
    using Field = std::variant<std::monostate, Member<QString>, Member<QStringList>, Member<bool>, Member<int>,
                               Member<double>, Member<std::optional<double>>>;

    const char *name;
    SettingType type;
    Field field;
    const char *meaning;
    // What the default is called where there is no value to show ("none",
    // "home directory"), or the default of a key read elsewhere.
    const char *shownDefault = nullptr;

    // The default as the documentation shows it.
    QString defaultText() const;
};

// Every key of the configuration, in the order the README lists them.
const std::vector<SettingKey> &settingKeys();

// The settings a configuration store holds.
Settings readSettings(const Config &config);

// The process-wide settings, read from config(). Complete before the first
// window exists and not written afterwards, except by reloadSettings().
const Settings &settings();

// Reads config() into settings() again. The process-wide store calls it after
// every change of its own, so tests that set keys see them at once.
void reloadSettings();
