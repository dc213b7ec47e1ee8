/*
 * Reads every scalar setting from a Config through one table. Each entry pairs a key name and a
 * SettingType with an accessor returning the matching Settings member, a description and, where
 * needed, the default's display text. readSettings walks the table, and std::visit hands each
 * accessor to the read overload chosen by the member's C++ type, while the SettingType picks the
 * rule within that overload; entries with an empty field, the option-table keys, are skipped.
 * Values that cannot be used keep the default and are logged and gathered into Settings::problems.
 * The process-wide Settings is built lazily and replaced only by reloadSettings().
 */
#include "settings.h"

#include "appdebug.h"
#include "config.h"

#include <QDir>

#include <cmath>

namespace {

// A member of Settings as the table's field.
#define SETTING(member) +[](Settings &s) -> auto & { return s.member; }

// The unary + in SETTING turns each captureless lambda into a plain function pointer, and its auto
// & return type is the member's own type, so the variant alternative follows the member:
// SETTING(heartbeatS) becomes a Member<double>. Table keys pass {} and hold std::monostate. The
// optional last text names the default where the member's initial value would not show it, such as
// "home directory" for an empty rootDir.
const std::vector<SettingKey> keyTable = {
    {"STARS_IP", SettingType::Text, SETTING(starsHost), "STARS server host"},
    {"STARS_PORT", SettingType::Text, SETTING(starsPort), "STARS server TCP port"},
    {"NAME_ON_STARS", SettingType::Text, SETTING(nodeName), "this program's node name on the server"},
    {"KEY_ON_STARS", SettingType::Text, SETTING(keyFile), "key file of this program's node"},
    {"TARGET_NAME_ON_STARS", SettingType::Text, SETTING(targetName), "node name of the measurement program"},
    {"CONNECT_TO_STARS", SettingType::Switch, SETTING(connectToStars), "1: connect to the server at start-up"},
    {"INIT_CMDS_ON_CONNECTED_TO_STARS", SettingType::Lines, SETTING(initCmdsOnStars),
     "lines \"NODE command\" sent after each login"},
    {"INIT_CMDS_ON_CONNECTED_TO_TARGET", SettingType::Lines, SETTING(initCmdsOnTarget),
     "lines sent each time the measurement program is found"},
    {"ROOT_DIR", SettingType::Text, SETTING(rootDir), "start directory of the file choosers (-root wins)",
     "home directory"},
    {"Crystal", SettingType::Table, {}, "monochromator crystals"},
    {"DARK", SettingType::Table, {}, "dark-measurement choices"},
    {"TUNE", SettingType::Table, {}, "tuning choices"},
    {"SCAN_TYPE", SettingType::Table, {}, "scan types"},
    {"MEAS_MODE", SettingType::Table, {}, "measurement modes"},
    {"BLK_SETUP", SettingType::Table, {}, "block set-up kinds"},
    {"STD_TYPE", SettingType::Table, {}, "standard block types"},
    {"Q_MEAS_MODE", SettingType::Table, {}, "measurement-mode codes for quick scans"},
    {"S_MEAS_MODE", SettingType::Table, {}, "measurement-mode codes for step scans"},
    {"HOCMode", SettingType::Table, {}, "higher-order-cut mirror modes"},
    {"MonoMode", SettingType::Table, {}, "monochromator modes"},
    {"DefaultHOCMode", SettingType::Table, {}, "mirror mode used when no mode covers an edge", "0"},
    {"DefaultMonoMode", SettingType::Table, {}, "monochromator mode used when no mode covers an edge", "0"},
    {"PUBLISH_RUN_STATE", SettingType::Switch, SETTING(publishRunState),
     "1: answer GetRunState and send run events to System"},
    {"HEARTBEAT_S", SettingType::Positive, SETTING(heartbeatS), "seconds between _Heartbeat events while publishing"},
    {"WATCH_NODE", SettingType::Text, SETTING(watchNode), "node name of pravix --watch"},
    {"WATCH_KEY", SettingType::Text, SETTING(watchKey), "key file of pravix --watch"},
    {"WEB_LISTEN", SettingType::Text, SETTING(webListen), "ADDRESS:PORT the web view of pravix --serve listens on"},
    {"WEB_NODE", SettingType::Text, SETTING(webNode), "node name of pravix --serve"},
    {"WEB_KEY", SettingType::Text, SETTING(webKey), "key file of pravix --serve"},
    {"WEB_USERS", SettingType::Text, SETTING(webUsers), "users file of the web view (needed off loopback)"},
    {"REMOTE_CONTROL_NODES", SettingType::Words, SETTING(remoteControlNodes),
     "STARS nodes (such as pravix --serve's) whose stop requests the run takes"},
    {"WEB_BEAMLINE", SettingType::Lines, SETTING(webBeamlines), "lines \"NAME CONFIG_FILE\": more beamlines of the web view"},
    {"NOTIFY_CMD", SettingType::Words, SETTING(notifyCommand),
     "PROGRAM ARGS...: started for prompts, errors, the end of a run and stalls"},
    {"HISTORY_DB", SettingType::Text, SETTING(historyDb), "the run record: a SQLite file or a PostgreSQL URL",
     "the application data folder"},
    {"LOG_DIR", SettingType::Text, SETTING(logDir), "folder of the log: one file a day, kept for 30 days",
     "log/ in the application data folder"},
    {"STOP_CMDS", SettingType::Lines, SETTING(stopCmds), "lines \"NODE command\" sent on Stop"},
    {"SIM_TIME_SCALE", SettingType::OptionalNumber, SETTING(simTimeScale),
     "the measurement program is a simulator running at this factor of real time"},
    {"STALL_WARNING_MIN", SettingType::Positive, SETTING(stallWarningMin),
     "minutes a wait may last before a warning, while the run plan gives no figure"},
    {"PLAN_ENERGY_MOVE_S", SettingType::OptionalNumber, SETTING(plan.energyMoveS),
     "run plan: seconds per monochromator move", "3"},
    {"PLAN_ENERGY_MOVE_S_PER_KEV", SettingType::OptionalNumber, SETTING(plan.energyMoveSPerKeV),
     "run plan: seconds per keV of a monochromator move", "2"},
    {"PLAN_HOLDER_MOVE_S", SettingType::OptionalNumber, SETTING(plan.holderMoveS),
     "run plan: seconds per sample-holder move", "5"},
    {"PLAN_DARK_S", SettingType::OptionalNumber, SETTING(plan.darkS), "run plan: seconds per dark measurement", "10"},
    {"PLAN_STEP_POINT_OVERHEAD_S", SettingType::OptionalNumber, SETTING(plan.stepPointOverheadS),
     "run plan: seconds added to every point of a step scan", "0.2"},
    {"PLAN_QUICK_OVERHEAD_S", SettingType::OptionalNumber, SETTING(plan.quickOverheadS),
     "run plan: seconds added to every quick scan", "5"},
    {"PLAN_PROMPT_RESPONSE_S", SettingType::OptionalNumber, SETTING(plan.promptResponseS),
     "run plan: the operator's answer to one prompt", "120"},
    {"PLAN_ENTRY_OVERHEAD_S", SettingType::OptionalNumber, SETTING(plan.entryOverheadS),
     "run plan: commands and answers of one entry", "0.5"},
    {"OPERATOR_LEAVES", SettingType::Text, SETTING(operatorLeaves),
     "hh:mm: when the operator leaves; the plan says what waits for a person after it", "none"},
    {"OPERATOR_RETURNS", SettingType::Text, SETTING(operatorReturns), "hh:mm: when someone is back"},
    {"RETAKE_ON_ERROR", SettingType::Count, SETTING(retakeOnError), "retakes of an entry after an error event"},
    {"RETAKE_DELAY_S", SettingType::Number, SETTING(retakeDelayS), "seconds to wait before such a retake"},
    {"SKIP_FAILED", SettingType::Switch, SETTING(skipFailed),
     "1: an entry that failed for good is skipped and the run goes on"},
    {"RETAKE_ON_TARGET_RESTART", SettingType::Switch, SETTING(retakeOnTargetRestart),
     "1: the entry the measurement program was running when it restarted is measured again"},
    {"RETAKE_POOR", SettingType::Switch, SETTING(retakePoor), "1: an entry whose data check says bad is measured again"},
    {"RETAKE_SCAN_END_WAIT_S", SettingType::OptionalNumber, SETTING(retakeScanEndWaitS),
     "seconds a retake after a lost server or measurement program waits at most for the cut-off scan to end",
     "the plan's scan time plus 60"},
    {"BEAM_CURRENT", SettingType::Words, SETTING(beamCurrent),
     "NODE MIN_MA [SETTLE_S] [EVENT]: hold the run while the ring current is below MIN_MA "
     "(SETTLE_S 120, EVENT _ChangedValue)"},
    {"BEAM_NODE_LOST_S", SettingType::Number, SETTING(beamNodeLostS),
     "seconds a hold for the beam lasts while the ring current node is away"},
    {"STARS_RECONNECT_S", SettingType::OptionalPositive, SETTING(starsReconnectS),
     "seconds between attempts to reach a lost STARS server", "off"},
    {"PROMPT_OVERDUE_MIN", SettingType::Number, SETTING(promptOverdueMin),
     "minutes a prompt may stay open before PromptOverdue is notified, and again every as many; 0: never"},
    {"DATA_DIR", SettingType::Text, SETTING(dataDir), "folder of the data files; set: each entry's file is checked",
     "off"},
    {"QUALITY_WAIT_S", SettingType::Number, SETTING(qualityWaitS),
     "seconds a data file may take to appear and stop growing"},
    {"DATA_COLUMNS", SettingType::Rest, SETTING(dataColumns), "the data files' column map, as energy=1 i0=2 i1=3",
     "the 9809 layout"},
    {"QUALITY_POOR_STEP", SettingType::Number, SETTING(quality.poorStepTrans),
     "transmission edge step below this: poor"},
    {"QUALITY_MIN_STEP", SettingType::Number, SETTING(quality.badStepTrans), "transmission edge step below this: bad"},
    {"QUALITY_POOR_STEP_FLUO", SettingType::Number, SETTING(quality.poorStepFluo),
     "fluorescence (If/I0) edge step below this: poor"},
    {"QUALITY_MIN_STEP_FLUO", SettingType::Number, SETTING(quality.badStepFluo),
     "fluorescence edge step below this: bad"},
    {"QUALITY_MAX_EDGE_SHIFT", SettingType::Number, SETTING(quality.maxEdgeShift),
     "eV between the edge found and the table's edge; beyond: bad"},
    {"QUALITY_POOR_NOISE", SettingType::Number, SETTING(quality.poorNoise),
     "noise (relative to the step) above this: poor"},
    {"QUALITY_MAX_NOISE", SettingType::Number, SETTING(quality.badNoise), "noise above this: bad"},
    {"QUALITY_DROPOUT_LEVEL", SettingType::Number, SETTING(quality.dropoutLevel),
     "a point below this part of the median I0 rate is a dropout"},
    {"QUALITY_POOR_DROPOUTS", SettingType::Count, SETTING(quality.poorDropouts),
     "this many dropouts or more: poor"},
    {"QUALITY_MAX_DROPOUTS", SettingType::Count, SETTING(quality.badDropouts), "this many dropouts or more: bad"},
    {"QUALITY_GLITCH_K", SettingType::Number, SETTING(quality.glitchK),
     "a glitch leaves its neighbours by more than k times the point noise"},
    {"QUALITY_POOR_GLITCHES", SettingType::Count, SETTING(quality.poorGlitches),
     "this many glitches or more: poor"},
    {"QUALITY_MAX_GLITCHES", SettingType::Count, SETTING(quality.badGlitches), "this many glitches or more: bad"},
};

#undef SETTING

// Values that are not finite are rejected before the sign test. The Positive kinds need more than
// 0 and every other kind needs 0 or more, so HEARTBEAT_S 0 is refused while RETAKE_DELAY_S 0 is
// taken.
bool inRange(SettingType type, double v)
{
    if (!std::isfinite(v))
        return false;
    return type == SettingType::Positive || type == SettingType::OptionalPositive ? v > 0 : v >= 0;
}

// Overloads for the member's type; the type of the key picks the rule.
void read(const SettingKey &k, const Config &c, QString &member)
{
    // Rest takes only the key's last line, trimmed, and an absent key keeps the default. Every
    // other string kind reads the value with the current member as fallback, so an unassigned key
    // keeps the initializer and an assigned empty value replaces it.
    const QString name = QLatin1String(k.name);
    if (k.type == SettingType::Rest) {
        const QStringList lines = c.values(name);
        if (!lines.isEmpty())
            member = lines.last().trimmed();
        return;
    }
    member = c.value(name, member);
}

void read(const SettingKey &k, const Config &c, QStringList &member)
{
    const QStringList lines = c.values(QLatin1String(k.name));
    // Lines takes every line as it is, replacing the default even with an empty list.
    if (k.type == SettingType::Lines) {
        member = lines;
        return;
    }
    // An absent key keeps the default. Otherwise only the key's last line counts, so a later line
    // replaces an earlier one rather than adding words.
    if (lines.isEmpty())
        return;
    member = splitItems(lines.last());
    // A line ending in blanks gives a trailing empty item; it is no word.
    while (!member.isEmpty() && member.last().isEmpty())
        member.removeLast();
}

// The key's value when it is assigned, else nothing (the default stays).
std::optional<QString> assigned(const SettingKey &k, const Config &c)
{
    // Testing has() first tells an assigned empty value apart from a missing key, which value()
    // alone would not do.
    const QString name = QLatin1String(k.name);
    if (!c.has(name))
        return std::nullopt;
    return c.value(name);
}

// The settings being read: where a value that cannot be used is said.
thread_local QStringList *readProblems = nullptr;

// The debug log shows the text as written, while the problem line trims it and names the value
// kept, as in "RETAKE_ON_ERROR [-1] cannot be used; 0 is kept". Outside readSettings the pointer
// is null and only the log line is written. Because it is thread_local, a read on another thread
// gathers into its own Settings.
void ignoring(const SettingKey &k, const QString &text, const QString &kept)
{
    qCDebug(lcConfig).noquote() << QStringLiteral("ignoring %1 [%2] - keeping %3").arg(QLatin1String(k.name), text, kept);
    if (readProblems)
        readProblems->append(QStringLiteral("%1 [%2] cannot be used; %3 is kept")
                                     .arg(QLatin1String(k.name), text.trimmed(), kept));
}

void read(const SettingKey &k, const Config &c, bool &member)
{
    // Only the integer 1 turns a switch on. Any other assigned text, "yes" or "2" alike, turns it
    // off and is not reported as a problem. An unassigned key keeps the default, so connectToStars
    // stays on.
    if (const auto text = assigned(k, c)) {
        bool ok = false;
        const int v = text->toInt(&ok);
        member = ok && v == 1;
    }
}

void read(const SettingKey &k, const Config &c, int &member)
{
    if (const auto text = assigned(k, c)) {
        bool ok = false;
        const int v = text->toInt(&ok);
        // Negative or non-integer text keeps the default and is reported: RETAKE_ON_ERROR "-1"
        // keeps 0.
        if (ok && v >= 0)
            member = v;
        else
            ignoring(k, *text, QString::number(member));
    }
}

void read(const SettingKey &k, const Config &c, double &member)
{
    if (const auto text = assigned(k, c)) {
        bool ok = false;
        const double v = text->toDouble(&ok);
        // The key's SettingType sets the range through inRange, so "0" is kept for Number keys but
        // refused for Positive ones.
        if (ok && inRange(k.type, v))
            member = v;
        else
            ignoring(k, *text, QString::number(member));
    }
}

void read(const SettingKey &k, const Config &c, std::optional<double> &member)
{
    const auto text = assigned(k, c);
    // An assigned blank value counts as unassigned, so PLAN_DARK_S with nothing after it leaves
    // the figure absent and records no problem.
    if (!text || text->trimmed().isEmpty())
        return;
    bool ok = false;
    const double v = text->toDouble(&ok);
    if (ok && inRange(k.type, v))
        member = v;
    else
        ignoring(k, *text, member ? QString::number(*member) : QStringLiteral("the default"));
}

// These are the display forms for defaultText: an empty string or list and an absent number read
// "none", and switches read 1 or 0.
QString shown(const QString &v)
{
    return v.isEmpty() ? QStringLiteral("none") : v;
}
QString shown(const QStringList &v)
{
    return shown(v.join(QLatin1Char(' ')));
}
QString shown(bool v)
{
    return v ? QStringLiteral("1") : QStringLiteral("0");
}
QString shown(int v)
{
    return QString::number(v);
}
QString shown(double v)
{
    return QString::number(v);
}
QString shown(const std::optional<double> &v)
{
    return v ? QString::number(*v) : QStringLiteral("none");
}

Settings &current()
{
    // Built on the first call from config(), so the store must be filled before settings() is
    // first used. Later changes reach it only through reloadSettings().
    static Settings s = readSettings(config());
    return s;
}

} // namespace

QString SettingKey::defaultText() const
{
    // A shown default wins even over an initializer, so PLAN_DARK_S shows "10" though its member
    // starts absent. Otherwise a default-constructed Settings supplies the value, HEARTBEAT_S
    // giving "60", and Table keys without a shown default give "none".
    if (shownDefault)
        return QString::fromUtf8(shownDefault);
    Settings defaults;
    return std::visit(
            [&defaults](auto member) -> QString {
                if constexpr (std::is_same_v<decltype(member), std::monostate>)
                    return QStringLiteral("none");
                else
                    return shown(member(defaults));
            },
            field);
}

const std::vector<SettingKey> &settingKeys()
{
    return keyTable;
}

Settings readSettings(const Config &config)
{
    Settings s;
    // The pointer is set before the loop so that ignoring() can reach s.problems. It is cleared
    // before returning so that no later ignoring() call writes through a pointer to this local.
    readProblems = &s.problems;
    // The loop also fills rootDir from ROOT_DIR, but the assignment after the loop overwrites it,
    // adding the home-directory fallback that no member initializer could give.
    for (const SettingKey &k : keyTable) {
        std::visit(
                [&](auto member) {
                    if constexpr (!std::is_same_v<decltype(member), std::monostate>)
                        read(k, config, member(s));
                },
                k.field);
    }
    // -root wins over ROOT_DIR; an assigned empty value stays empty.
    s.rootDir = config.value(QStringLiteral("-root"), config.value(QStringLiteral("ROOT_DIR"), QDir::homePath()));
    readProblems = nullptr;
    return s;
}

const Settings &settings()
{
    return current();
}

void reloadSettings()
{
    // The whole value is replaced in place, so references from settings() stay valid but see the
    // new values, and problems starts over. Called before any settings(), it reads the store
    // twice: once for the static's first value and once here.
    current() = readSettings(config());
}
