/*
 * Works out how operator absence delays a run plan, and suggests an order of ticked schedule
 * entries that needs fewer set-up prompts. OperatorHours turns the configured leave and return
 * times into concrete instants; NightView walks a computed RunPlan and pushes each entry whose
 * prompts fall in an absence to the next return. OrderProblem reduces the ticked entries from the
 * start position to items with set-up state ids, a state-to-state prompt-count table, holder
 * chains and fixed times, with pinned entries joined into units. OrderSuggestion::suggest scores
 * candidate unit orders through OrderProblem::evaluate and keeps the best by OrderFigures.
 */
#include "nightplan.h"

#include "blockfilecache.h"
#include "optiontables.h"
#include "scheduleentry.h"
#include "settings.h"
#include "setupchecks.h"
#include "stagescript.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

namespace {

// One day in milliseconds: absence windows are found by whole-day steps from the first leave time.
constexpr qint64 DayMs = 24 * 3600 * 1000;

// Builds the date and time in t's fixed UTC offset, so leave and return instants compare directly
// with t's milliseconds.
QDateTime atTime(const QDateTime &t, const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::OffsetFromUTC, t.offsetFromUtc());
}

} // namespace

// Accepts H:MM or HH:MM with optional surrounding spaces and checks the ranges: "7:05" gives
// 07:05, while "24:00", "7:5" or "07:60" give an invalid QTime.
QTime OperatorHours::parseTime(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    return h < 24 && min < 60 ? QTime(h, min) : QTime();
}

// An unparsable leave time makes leaves an invalid QTime; an unparsable return time keeps returns
// at the value the struct starts with.
OperatorHours OperatorHours::fromSettings(const Settings &s)
{
    OperatorHours h;
    h.leaves = parseTime(s.operatorLeaves);
    const QTime back = parseTime(s.operatorReturns);
    if (back.isValid())
        h.returns = back;
    return h;
}

// The first leave at or after t: with leaves at 17:00, t at 16:00 gives 17:00 that day and t at
// 18:30 gives 17:00 the next day, while t exactly at 17:00 gives t itself. Invalid when no hours
// are set or t is invalid.
QDateTime OperatorHours::leaveFrom(const QDateTime &t) const
{
    if (!isSet() || !t.isValid())
        return {};
    QDateTime d = atTime(t, t.date(), leaves);
    if (d < t)
        d = d.addDays(1);
    return d;
}

// The first return strictly after t, with no check that hours are set: from a 17:00 leave with
// returns at 08:00, that day's 08:00 is not later, so the next day's 08:00 is taken.
QDateTime OperatorHours::returnAfter(const QDateTime &t) const
{
    QDateTime d = atTime(t, t.date(), returns);
    if (d <= t)
        d = d.addDays(1);
    return d;
}

// Only entries with prompts can wait, since only they need someone present; an entry waits when
// its start, moved by all earlier waits, lies inside an absence. Without set hours or a valid plan
// start the view stays inactive with zero shifts, but prompts are still counted.
NightView NightView::compute(const RunPlan &plan, const OperatorHours &hours)
{
    NightView v;
    v.end = plan.end;
    v.shift.fill(0, plan.entries.size());
    for (const PlannedEntry &e : plan.entries)
        v.promptsTotal += int(e.prompts.size());
    if (!hours.isSet() || !plan.start.isValid())
        return v;
    v.active = true;
    v.leaveAt = hours.leaveFrom(plan.start);
    const qint64 leaveMs = v.leaveAt.toMSecsSinceEpoch();
    // The absences: from each day's leave to the next return.
    auto absence = [&](qint64 ms, qint64 *until) {
        if (ms < leaveMs)
            return false;
        const qint64 day = (ms - leaveMs) / DayMs;
        const QDateTime from = v.leaveAt.addDays(day);
        const QDateTime back = hours.returnAfter(from);
        *until = back.toMSecsSinceEpoch();
        return ms < *until;
    };
    // Accumulated wait in milliseconds; every later entry starts later by it.
    qint64 shift = 0;
    for (qsizetype i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry &e = plan.entries.at(i);
        if (!e.prompts.isEmpty()) {
            const qint64 planned = e.start.toMSecsSinceEpoch();
            // Counted by the planned start, before any wait, so it shows how many prompts the
            // typed plan puts after the leave.
            if (planned >= leaveMs)
                v.promptsAfterLeave += int(e.prompts.size());
            const qint64 at = planned + shift;
            qint64 until = 0;
            if (absence(at, &until)) {
                // Only the first wait is recorded for the warning; later waits still add to the
                // shift.
                if (v.firstWaitIndex < 0) {
                    v.firstWaitIndex = int(i);
                    v.waitFrom = e.start.addMSecs(shift);
                    v.waitUntil = QDateTime::fromMSecsSinceEpoch(until, Qt::OffsetFromUTC, e.start.offsetFromUtc());
                    v.need = e.prompts.first().need;
                }
                // Moves this entry to the return; a later entry can fall into the next night's
                // absence and wait again.
                shift += until - at;
            }
        }
        // Cumulative wait in seconds up to and including this entry's own.
        v.shift[i] = shift / 1000.0;
    }
    v.waitSeconds = shift / 1000.0;
    v.end = plan.end.addMSecs(shift);
    // The hours nobody is there and the run goes on.
    qint64 away = 0;
    const qint64 startMs = plan.start.toMSecsSinceEpoch();
    const qint64 endMs = v.end.toMSecsSinceEpoch();
    for (int day = 0;; ++day) {
        const QDateTime from = v.leaveAt.addDays(day);
        if (from.toMSecsSinceEpoch() >= endMs)
            break;
        const qint64 a = std::max(startMs, from.toMSecsSinceEpoch());
        const qint64 b = std::min(endMs, hours.returnAfter(from).toMSecsSinceEpoch());
        away += std::max<qint64>(0, b - a);
    }
    v.unattendedSeconds = std::max<qint64>(0, away - shift) / 1000.0;
    return v;
}

// Unshifted when inactive or when index lies beyond the shifts; otherwise moved by the waits of
// the entries before it only.
QDateTime NightView::startOf(const RunPlan &plan, int index) const
{
    const QDateTime t = plan.entries.at(index).start;
    if (!active || index >= shift.size())
        return t;
    // A wait comes before the entry's prompts, so its start is where it waits.
    const double before = index > 0 ? shift.at(index - 1) : 0;
    return t.addMSecs(qint64(std::llround(before * 1000)));
}

// Moved by the cumulative shift through this entry, so the entry's own wait lies inside it.
QDateTime NightView::endOf(const RunPlan &plan, int index) const
{
    const QDateTime t = plan.entries.at(index).end;
    if (!active || index >= shift.size())
        return t;
    return t.addMSecs(qint64(std::llround(shift.at(index) * 1000)));
}

// Returns a copy where each entry's own wait (its cumulative shift less the previous one) is added
// to its prompt time. Example: shifts of 0, 3600 and 3600 seconds add one hour of prompt time to
// entry 1, move its end by an hour and leave its start, and move entry 2's start and end by an
// hour. A plan without waits is returned as is.
RunPlan NightView::applied(const RunPlan &plan) const
{
    if (!active || waitSeconds <= 0)
        return plan;
    RunPlan out = plan;
    double before = 0;
    for (qsizetype i = 0; i < out.entries.size() && i < shift.size(); ++i) {
        PlannedEntry &e = out.entries[i];
        e.durations.prompts += shift.at(i) - before;
        e.start = e.start.addMSecs(qint64(std::llround(before * 1000)));
        e.end = e.end.addMSecs(qint64(std::llround(shift.at(i) * 1000)));
        before = shift.at(i);
    }
    out.totalSeconds += waitSeconds;
    out.end = end;
    return out;
}

// Empty unless a wait was found. The entry number is the schedule position counted from one, and
// %n takes its plural form from the prompts after the leave.
QString NightView::warning(const RunPlan &plan) const
{
    if (!active || firstWaitIndex < 0)
        return QString();
    return tr("The run waits from %1 until someone comes: entry %2 needs %3 (%n set-up changes after %4)", nullptr,
              promptsAfterLeave)
            .arg(waitFrom.toString(QStringLiteral("hh:mm")))
            .arg(plan.entries.at(firstWaitIndex).position + 1)
            .arg(need, leaveAt.toString(QStringLiteral("hh:mm")));
}

// Lexicographic: fewer prompts after the leave wins first, then fewer prompts overall, then less
// time; 100.04 s and 100.01 s both round to 1000 tenths and tie.
bool OrderFigures::operator<(const OrderFigures &o) const
{
    // Seconds to the tenth: smaller differences are noise of the sums.
    return std::make_tuple(promptsAfterLeave, promptsTotal, std::llround(seconds * 10))
            < std::make_tuple(o.promptsAfterLeave, o.promptsTotal, std::llround(o.seconds * 10));
}

namespace {

// The set-up state of an entry: what the executor compares for its prompts.
struct SetupState {
    int element = 0;
    int edge = 0;
    int hoc = 0;
    int mono = 0;
    // Orders the four fields lexicographically so states can key stateIds.
    bool operator<(const SetupState &o) const
    {
        return std::tie(element, edge, hoc, mono) < std::tie(o.element, o.edge, o.hoc, o.mono);
    }
};

// The mirror and monochromator modes are the ones the mode tables give for the target edge energy.
SetupState stateOf(const ScheduleEntry &e)
{
    const double energy = e.targetEdgeEnergy();
    return {e.targetAtomicNumber(), e.targetEdgeIndex(), hocModes().modeFor(energy), monoModes().modeFor(energy)};
}

// Each kind of change costs one prompt, so a transition costs 0 to 3.
int promptCount(const SetupChanges &c)
{
    return (c.icGases ? 1 : 0) + (c.hocMode ? 1 : 0) + (c.monoMode ? 1 : 0);
}

// One ticked entry as the order sees it: its set-up state as measured and as
// left behind (a block file may change what the next entry compares with),
// its moves and its fixed time.
struct Item {
    // Index of the entry in the schedule list.
    int position = 0;
    // State ids index OrderProblem's states; the out-state differs from the in-state only when a
    // block file read changes the entry.
    int inState = 0;
    int outState = 0;
    double startIn = 0;    // first block start, as the move compares it
    double startOut = 0;
    double target = 0;     // where the monochromator goes
    // Holder ids, like state ids, are numbered in order of first appearance.
    int holderIn = 0;
    int holderOut = 0;
    int holderChain = -1;  // the ticked item before it on the same holder
    double fixed = 0;      // dark, scan and overhead
};

} // namespace

// The ticked entries of a request, prepared once for many orders.
class OrderProblem
{
public:
    OrderProblem(const QList<ScheduleEntry> &list, const OrderRequest &request);

    // One per ticked entry from the start position, in typed order; units, holderChain and
    // evaluated sequences all hold indices into this list.
    QList<Item> items;
    QList<QList<int>> units;   // runs of items that stay together, in typed order
    // Set when a pin is invalid; construction stops there and units stay empty.
    QString error;

    // Takes item indices in run order and simulates the run from the state before the start.
    OrderFigures evaluate(const QList<int> &sequence) const;
    // Prompts needed to go from state from to state to, read from the flattened table.
    int cost(int from, int to) const { return costs.at(from * stateCount + to); }
    // At the very start of the schedule the first entry costs all three prompts whatever its
    // state.
    int initialCost(int to) const { return first ? 3 : cost(initialState, to); }
    int stateCountOf() const { return stateCount; }
    int lowerBound() const;

private:
    int stateIndex(const ScheduleEntry &e);
    int holderIndex(const QString &h);

    // Ids are handed out in first-seen order; representative and states keep the first entry and
    // the state seen for each id.
    std::map<SetupState, int> stateIds;
    QList<ScheduleEntry> representative;
    QList<SetupState> states;
    QHash<QString, int> holderIds;
    // stateCount by stateCount, one row per state left and one column per state entered.
    QList<int> costs;
    int stateCount = 0;
    // True when the run starts at position 0, so there is no previous entry.
    bool first = true;
    int initialState = 0;
    double initialStart = 0;
    int initialHolder = 0;
    // Milliseconds from the run start to the leave; infinity without hours, so no prompt ever
    // counts as after the leave.
    double leaveMs = std::numeric_limits<double>::infinity();
    DurationModel model;
    // Current monochromator energy; a negative value means unknown, which makes the first move
    // cost the fixed part only.
    double energy0 = -1;
};

int OrderProblem::stateIndex(const ScheduleEntry &e)
{
    // emplace leaves an existing id in place; a new state takes the next id, equal to the map's
    // size before insertion.
    const auto [it, added] = stateIds.emplace(stateOf(e), int(stateIds.size()));
    if (added) {
        representative << e;
        states << it->first;
    }
    return it->second;
}

// Holder names get ids in first-seen order; an empty name gets one too.
int OrderProblem::holderIndex(const QString &h)
{
    const auto it = holderIds.constFind(h);
    if (it != holderIds.constEnd())
        return *it;
    const int id = int(holderIds.size());
    holderIds.insert(h, id);
    return id;
}

OrderProblem::OrderProblem(const QList<ScheduleEntry> &list, const OrderRequest &r)
    : model(r.model)
    , energy0(r.currentEnergyKeV)
{
    // Positions before start are already done; a start past the end gives no items.
    const int start = std::clamp(r.startPosition, 0, int(list.size()));
    first = start == 0;
    if (!first) {
        // The state before the run is taken from the listed entry before the start, ticked or not,
        // as it stands in the list without its block file.
        const ScheduleEntry &before = list.at(start - 1);
        initialState = stateIndex(before);
        initialStart = firstStart(before);
        initialHolder = holderIndex(before.holderNo);
    }
    // Relative to the run start, the same origin as the clock in evaluate.
    if (r.hours.isSet() && r.start.isValid())
        leaveMs = double(r.start.msecsTo(r.hours.leaveFrom(r.start)));

    // The fixed part of each entry's time, as the plan of the typed order
    // has it (measured durations included).
    const RunPlan typed = RunPlan::compute(list, start, r.start, r.model, r.measured, r.currentEnergyKeV);
    // Keyed by position; moves and prompts are left out because they depend on the order.
    QHash<int, double> fixed;
    for (const PlannedEntry &e : typed.entries)
        fixed.insert(e.position, e.durations.dark + e.durations.scan + e.durations.overhead);

    // Shared over the loop so entries naming the same block file with the same block settings read
    // it once.
    BlockFileCache files;
    QHash<int, int> lastOfHolder;
    for (int p = start; p < list.size(); ++p) {
        const ScheduleEntry &cur = list.at(p);
        if (!cur.exec)
            continue;
        Item it;
        it.position = p;
        it.inState = stateIndex(cur);
        it.startIn = firstStart(cur);
        it.target = energyTarget(cur);
        it.holderIn = holderIndex(cur.holderNo);
        // Read into a copy: the in-state must come from the entry as listed, and the out-state
        // from what the block file leaves.
        ScheduleEntry loaded = cur;
        const bool read = blockDefTypeOf(cur) == BlockDefType::DefinitionFile
                && files.load(loaded) == BlockFileRead::Loaded;
        const ScheduleEntry &out = read ? loaded : cur;
        it.outState = stateIndex(out);
        it.startOut = firstStart(out);
        it.holderOut = holderIndex(out.holderNo);
        // Links each entry to the previous ticked one on its holder, by item index; entries
        // without a holder form no chain.
        if (!cur.holderNo.isEmpty()) {
            it.holderChain = lastOfHolder.value(it.holderIn, -1);
            lastOfHolder.insert(it.holderIn, int(items.size()));
        }
        auto f = fixed.constFind(p);
        if (f != fixed.constEnd()) {
            it.fixed = *f;
        } else {
            // Beyond a halt of the typed order: planned on its own.
            const RunPlan one = RunPlan::compute({cur}, 0, r.start, r.model, r.measured);
            // If the one-entry plan is empty too, the fixed time stays zero.
            if (!one.entries.isEmpty()) {
                const StageDurations &d = one.entries.first().durations;
                it.fixed = d.dark + d.scan + d.overhead;
            }
        }
        items << it;
    }

    // Counted after the loop, so states met only as out-states or before the start are in the
    // table too.
    stateCount = int(stateIds.size());
    costs.resize(stateCount * stateCount);
    // Each cost compares the representative entries of the two states through setupChanges; the
    // table is filled even for pairs no order uses.
    for (int a = 0; a < stateCount; ++a) {
        for (int b = 0; b < stateCount; ++b)
            costs[a * stateCount + b] = promptCount(setupChanges(representative.at(b), representative.at(a), false));
    }

    // The pins as runs of items.
    QList<QPair<int, int>> pins = r.pins;
    // Sorted by first then last position, so overlapping pins sit next to each other for the
    // single merge pass.
    std::sort(pins.begin(), pins.end());
    for (const QPair<int, int> &pin : std::as_const(pins)) {
        // Pins are zero-based positions; the messages show them counted from one.
        if (pin.first < 0 || pin.second < pin.first || pin.second >= list.size()) {
            error = OrderSuggestion::tr("entries %1-%2: the schedule has %3 entries")
                            .arg(pin.first + 1)
                            .arg(pin.second + 1)
                            .arg(list.size());
            return;
        }
        // A pin reaching before the start is refused whole, even if it also covers later entries.
        if (pin.first < start) {
            error = OrderSuggestion::tr("entries %1-%2 lie before the start of the run")
                            .arg(pin.first + 1)
                            .arg(pin.second + 1);
            return;
        }
    }
    // Pins that overlap make one run.
    QList<QPair<int, int>> merged;
    // Example: 2-4 and 4-6 merge into 2-6, while 2-4 and 5-6 stay apart, since touching pins do
    // not overlap.
    for (const QPair<int, int> &pin : std::as_const(pins)) {
        if (!merged.isEmpty() && pin.first <= merged.last().second)
            merged.last().second = std::max(merged.last().second, pin.second);
        else
            merged << pin;
    }
    // Index of the merged pin holding a position, or -1.
    auto pinOf = [&merged](int position) {
        for (int k = 0; k < merged.size(); ++k) {
            if (position >= merged.at(k).first && position <= merged.at(k).second)
                return k;
        }
        return -1;
    };
    // Consecutive items in the same pin share a unit even when unticked entries lie between them;
    // each unpinned item is a unit of its own. Example: ticked positions 3, 4 and 6 under the
    // zero-based pin 3-6 form one unit.
    int lastPin = -1;
    for (int i = 0; i < items.size(); ++i) {
        const int pin = pinOf(items.at(i).position);
        if (pin >= 0 && pin == lastPin)
            units.last() << i;
        else
            units << QList<int>{i};
        lastPin = pin;
    }
}

namespace {
using Problem = OrderProblem;
} // namespace

// Walks the sequence with a clock t in seconds, carrying the set-up state, first block start,
// energy and holder left by the previous item.
OrderFigures OrderProblem::evaluate(const QList<int> &sequence) const
{
    OrderFigures f;
    double t = 0;
    double energy = energy0;
    int state = initialState;
    double startOut = initialStart;
    int holder = initialHolder;
    bool isFirst = first;
    for (int i : sequence) {
        const Item &it = items.at(i);
        // The first entry of the whole schedule always costs three prompts.
        const int n = isFirst ? 3 : cost(state, it.inState);
        if (n > 0) {
            f.promptsTotal += n;
            // Prompts count as after the leave once the clock, in whole milliseconds, has reached
            // it.
            if (double(std::llround(t * 1000)) >= leaveMs)
                f.promptsAfterLeave += n;
        }
        double energyMove = 0;
        // The monochromator moves only when the first block start differs from what the previous
        // entry left; it moves to this entry's target.
        if (isFirst || it.startIn != startOut) {
            energyMove = model.energyMove(energy, it.target);
            energy = it.target;
        }
        const double holderMove = isFirst || it.holderIn != holder ? model.holderMove : 0;
        // Energy and holder moves overlap, so only the longer counts. Example: one prompt, a move
        // from 7 to 9 keV (3 + 2 × 2 = 7 s), a holder move (5 s) and 600 s fixed give 120 + 7 +
        // 600 = 727 s.
        t += model.promptResponse * n + std::max(energyMove, holderMove) + it.fixed;
        // The next entry compares with what this one leaves, after its block file.
        state = it.outState;
        startOut = it.startOut;
        holder = it.holderOut;
        isFirst = false;
    }
    f.seconds = t;
    return f;
}

int OrderProblem::lowerBound() const
{
    // Each set-up state measured is entered once at least, from the state
    // nearest to it; and each value of each kind of change (gases, mirror
    // mode, monochromator mode) that the run does not start in is changed
    // to once at least. The larger of the two counts.
    QList<bool> used(stateCount, false);
    QList<bool> seen(stateCount, false);
    for (const Item &it : items) {
        used[it.inState] = true;
        seen[it.inState] = seen[it.outState] = true;
    }
    if (!first)
        seen[initialState] = true;
    int sum = 0;
    int largest = 0;
    bool any = false;
    std::map<std::pair<int, int>, bool> gases;
    std::map<int, bool> mirror, mono;
    for (int s = 0; s < stateCount; ++s) {
        if (!used.at(s))
            continue;
        const SetupState &state = states.at(s);
        gases[{state.element, state.edge}] = true;
        mirror[state.hoc] = true;
        mono[state.mono] = true;
        // The run is already in the initial state, so entering it need cost nothing.
        if (!first && s == initialState)
            continue;
        // Three is the most any change costs; only seen states other than s are tried.
        int nearest = 3;
        for (int t = 0; t < stateCount; ++t) {
            if (t != s && seen.at(t))
                nearest = std::min(nearest, cost(t, s));
        }
        sum += nearest;
        largest = std::max(largest, nearest);
        any = true;
    }
    if (!any)
        return 0;
    int byKind = 0;
    // At the very start the first state entered costs three, so the largest nearest cost is
    // swapped for three, with that state taken as the first.
    if (first) {
        sum = 3 + sum - largest;
        // The first entry asks for all three, whatever its state.
        byKind = 3 + int(gases.size() + mirror.size() + mono.size()) - 3;
    } else {
        // Values the initial state already has need no change. Example: two gas pairs, one mirror
        // mode and monochromator modes 0 and 1, starting in the first gas pair with that mirror
        // mode and mode 0, give 1 + 0 + 1 = 2.
        const SetupState &from = states.at(initialState);
        byKind = int(gases.size()) - (gases.count({from.element, from.edge}) ? 1 : 0)
                + int(mirror.size()) - (mirror.count(from.hoc) ? 1 : 0)
                + int(mono.size()) - (mono.count(from.mono) ? 1 : 0);
    }
    return std::max(sum, byKind);
}

namespace {

// Concatenates the items of each unit in unit order, giving an item sequence for evaluate.
QList<int> flatten(const Problem &p, const QList<int> &unitOrder)
{
    QList<int> seq;
    seq.reserve(p.items.size());
    for (int u : unitOrder)
        seq << p.units.at(u);
    return seq;
}

// The units that must come before each unit: the one before it on each of
// its holders.
QList<QList<int>> predecessors(const Problem &p)
{
    // Each holderChain points to an earlier item, and units are consecutive runs of items, so
    // every predecessor is an earlier unit and the constraints never form a cycle.
    QList<int> unitOf(p.items.size());
    for (int u = 0; u < p.units.size(); ++u) {
        for (int i : p.units.at(u))
            unitOf[i] = u;
    }
    QList<QList<int>> pred(p.units.size());
    for (int u = 0; u < p.units.size(); ++u) {
        for (int i : p.units.at(u)) {
            const int before = p.items.at(i).holderChain;
            if (before >= 0 && unitOf.at(before) != u && !pred[u].contains(unitOf.at(before)))
                pred[u] << unitOf.at(before);
        }
    }
    return pred;
}

// placedAt maps each unit to its place in unitOrder; an order fails if any predecessor comes after
// its unit.
bool allowed(const QList<int> &unitOrder, const QList<QList<int>> &pred, QList<int> &placedAt)
{
    placedAt.fill(-1, unitOrder.size());
    for (int k = 0; k < unitOrder.size(); ++k)
        placedAt[unitOrder.at(k)] = k;
    for (int u = 0; u < pred.size(); ++u) {
        for (int b : pred.at(u)) {
            if (placedAt.at(b) > placedAt.at(u))
                return false;
        }
    }
    return true;
}

// Group orders with the fewest changes between groups, one ending in each
// group: the last group is the long unattended tail.
QList<QList<int>> groupOrders(const Problem &p, const QList<int> &groupIn, const QList<int> &groupOut)
{
    // Each group counts as one visit from its in-state to its out-state; changes inside a group
    // are not counted.
    const int k = int(groupIn.size());
    QList<QList<int>> orders;
    if (k == 0)
        return orders;
    constexpr int Inf = std::numeric_limits<int>::max() / 4;
    // Up to 12 groups: dynamic programming over subsets, with dp[mask * k + g] the fewest prompts
    // to visit the groups in mask ending with g; that is 4096 × 12 cells at most.
    if (k <= 12) {
        const int full = (1 << k) - 1;
        QList<int> dp((full + 1) * k, Inf);
        QList<int> from((full + 1) * k, -1);
        // A single group costs what entering it from the start costs.
        for (int g = 0; g < k; ++g)
            dp[(1 << g) * k + g] = p.initialCost(groupIn.at(g));
        for (int mask = 1; mask <= full; ++mask) {
            for (int g = 0; g < k; ++g) {
                const int here = dp.at(mask * k + g);
                if (here >= Inf || !(mask & (1 << g)))
                    continue;
                for (int h = 0; h < k; ++h) {
                    if (mask & (1 << h))
                        continue;
                    const int next = mask | (1 << h);
                    // Extends each reachable path by one unvisited group; from keeps the group
                    // before h for the backtrack.
                    const int c = here + p.cost(groupOut.at(g), groupIn.at(h));
                    if (c < dp.at(next * k + h)) {
                        dp[next * k + h] = c;
                        from[next * k + h] = g;
                    }
                }
            }
        }
        // Backtracks from the full set for each last group; a singleton's from is -1, which ends
        // the walk.
        for (int last = 0; last < k; ++last) {
            QList<int> order;
            int mask = full;
            int g = last;
            while (g >= 0) {
                order.prepend(g);
                const int before = from.at(mask * k + g);
                mask &= ~(1 << g);
                g = before;
            }
            orders << order;
        }
        return orders;
    }
    // Many groups: the nearest group next, with each group kept for the end.
    for (int last = 0; last < k; ++last) {
        QList<int> order;
        QList<bool> done(k, false);
        done[last] = true;
        int state = -1;
        for (int step = 0; step + 1 < k; ++step) {
            int best = -1;
            int bestCost = Inf;
            for (int g = 0; g < k; ++g) {
                if (done.at(g))
                    continue;
                const int c = state < 0 ? p.initialCost(groupIn.at(g)) : p.cost(state, groupIn.at(g));
                if (c < bestCost) {
                    bestCost = c;
                    best = g;
                }
            }
            done[best] = true;
            order << best;
            state = groupOut.at(best);
        }
        order << last;
        orders << order;
    }
    return orders;
}

} // namespace

// On a pin error the identity order is returned with the error. Otherwise unit orders are judged
// by OrderFigures against the typed order, which stays best unless strictly beaten.
OrderSuggestion OrderSuggestion::suggest(const QList<ScheduleEntry> &list, const OrderRequest &request)
{
    OrderSuggestion s;
    const int start = std::clamp(request.startPosition, 0, int(list.size()));
    s.order.resize(list.size());
    std::iota(s.order.begin(), s.order.end(), 0);
    const Problem p(list, request);
    if (!p.error.isEmpty()) {
        s.error = p.error;
        return s;
    }
    const int m = int(p.units.size());
    // Without holder order no unit has predecessors.
    const QList<QList<int>> pred = request.keepHolderOrder ? predecessors(p) : QList<QList<int>>(m);
    QList<int> typed(m);
    std::iota(typed.begin(), typed.end(), 0);
    QList<int> best = typed;
    OrderFigures bestFigures = p.evaluate(flatten(p, typed));
    QList<int> placedAt;
    // Only a strictly better order replaces the best, so ties keep the earlier candidate.
    auto consider = [&](const QList<int> &unitOrder) {
        if (request.keepHolderOrder && !allowed(unitOrder, pred, placedAt))
            return;
        const OrderFigures f = p.evaluate(flatten(p, unitOrder));
        if (f < bestFigures) {
            bestFigures = f;
            best = unitOrder;
        }
    };

    // Starting from the sorted typed order, next_permutation yields each other order once: at most
    // 8! = 40320 evaluations.
    if (m <= 8) {
        // Every order: the first best in permutation order, the typed one
        // first of all.
        QList<int> perm = typed;
        while (std::next_permutation(perm.begin(), perm.end()))
            consider(perm);
        s.exact = true;
    } else {
        // Units alike in the state they start and end in form a group.
        std::map<std::pair<int, int>, int> groupIds;
        QList<int> groupIn, groupOut;
        QList<QList<int>> members;
        for (int u = 0; u < m; ++u) {
            // Example: every unit starting in state 2 and ending in state 5 falls into the group
            // keyed (2, 5).
            const std::pair<int, int> key{p.items.at(p.units.at(u).first()).inState,
                                          p.items.at(p.units.at(u).last()).outState};
            const auto [it, added] = groupIds.emplace(key, int(groupIds.size()));
            if (added) {
                groupIn << key.first;
                groupOut << key.second;
                members << QList<int>();
            }
            members[it->second] << u;
        }
        // Within a group: holder by holder, then by energy.
        QHash<int, int> holderRank;
        for (const Item &it : p.items) {
            if (!holderRank.contains(it.holderIn))
                holderRank.insert(it.holderIn, int(holderRank.size()));
        }
        for (QList<int> &g : members) {
            std::stable_sort(g.begin(), g.end(), [&p, &holderRank](int a, int b) {
                const Item &x = p.items.at(p.units.at(a).first());
                const Item &y = p.items.at(p.units.at(b).first());
                return std::make_pair(holderRank.value(x.holderIn), x.startIn)
                        < std::make_pair(holderRank.value(y.holderIn), y.startIn);
            });
        }
        // One candidate per possible last group.
        for (const QList<int> &groups : groupOrders(p, groupIn, groupOut)) {
            if (!request.keepHolderOrder) {
                QList<int> unitOrder;
                for (int g : groups)
                    unitOrder << members.at(g);
                consider(unitOrder);
                continue;
            }
            // Each holder's entries in their order: of the units free to go,
            // one that needs no change, else the earliest group.
            QList<int> rank(groupIn.size());
            for (int r = 0; r < groups.size(); ++r)
                rank[groups.at(r)] = r;
            QList<int> groupOfUnit(m);
            for (int g = 0; g < members.size(); ++g) {
                for (int u : members.at(g))
                    groupOfUnit[u] = g;
            }
            // waiting counts a unit's unplaced predecessors and after lists the units it frees; as
            // predecessors are always earlier units, some unit is always free.
            QList<int> waiting(m);
            QList<QList<int>> after(m);
            for (int u = 0; u < m; ++u) {
                waiting[u] = int(pred.at(u).size());
                for (int b : pred.at(u))
                    after[b] << u;
            }
            QList<bool> placed(m, false);
            QList<int> unitOrder;
            int state = -1;
            for (int step = 0; step < m; ++step) {
                int pick = -1;
                std::tuple<int, int, int> pickKey{std::numeric_limits<int>::max(), 0, 0};
                for (int u = 0; u < m; ++u) {
                    if (placed.at(u) || waiting.at(u) > 0)
                        continue;
                    const int in = p.items.at(p.units.at(u).first()).inState;
                    const int c = state < 0 ? p.initialCost(in) : p.cost(state, in);
                    // A unit needing no prompt comes first, then the earlier group in this order,
                    // then the lower unit index.
                    const std::tuple<int, int, int> key{c > 0 ? 1 : 0, rank.at(groupOfUnit.at(u)), u};
                    if (pick < 0 || key < pickKey) {
                        pick = u;
                        pickKey = key;
                    }
                }
                placed[pick] = true;
                unitOrder << pick;
                state = p.items.at(p.units.at(pick).last()).outState;
                for (int v : after.at(pick))
                    --waiting[v];
            }
            consider(unitOrder);
        }
    }

    s.figures = bestFigures;
    // The bound cannot exceed what the best order found achieves.
    s.promptLowerBound = std::min(p.lowerBound(), bestFigures.promptsTotal);
    // Positions before the start keep their places, the chosen ticked entries follow, and unticked
    // entries from the start go last in list order. Example: five entries, start 1, ticked 1, 3
    // and 4 chosen as 4, 1, 3 give 0, 4, 1, 3, 2.
    QList<int> order;
    order.reserve(list.size());
    for (int q = 0; q < start; ++q)
        order << q;
    for (int i : flatten(p, best))
        order << p.items.at(i).position;
    for (int q = start; q < list.size(); ++q) {
        if (!list.at(q).exec)
            order << q;
    }
    s.order = order;
    return s;
}

// Scores a full list order: positions before the start and unticked ones are dropped, and pins
// play no part.
OrderFigures OrderSuggestion::evaluate(const QList<ScheduleEntry> &list, const OrderRequest &request,
                                       const QList<int> &order)
{
    const OrderEvaluator evaluator(list, request);
    QList<int> ticked;
    for (int q : order) {
        if (q >= std::clamp(request.startPosition, 0, int(list.size())) && list.at(q).exec)
            ticked << q;
    }
    return evaluator.figures(ticked);
}

// Pins are cleared so a bad pin cannot stop the evaluator; itemOf maps each ticked position to its
// item.
OrderEvaluator::OrderEvaluator(const QList<ScheduleEntry> &list, const OrderRequest &request)
{
    OrderRequest plain = request;
    plain.pins.clear();
    problem = std::make_unique<OrderProblem>(list, plain);
    for (int i = 0; i < problem->items.size(); ++i)
        itemOf.insert(problem->items.at(i).position, i);
}

OrderEvaluator::~OrderEvaluator() = default;

// Positions are looked up as items and simulated in the given order.
OrderFigures OrderEvaluator::figures(const QList<int> &positions) const
{
    sequence.resize(0);
    for (int q : positions)
        sequence << itemOf.value(q);
    return problem->evaluate(sequence);
}

// The ticked positions from the start, in typed order.
QList<int> OrderEvaluator::positions() const
{
    QList<int> out;
    for (const Item &it : problem->items)
        out << it.position;
    return out;
}

// True when any entry is not at its own index.
bool OrderSuggestion::changes() const
{
    for (int i = 0; i < order.size(); ++i) {
        if (order.at(i) != i)
            return true;
    }
    return false;
}

// Each index in order must be a valid position of list; an index given twice copies that entry
// twice.
QList<ScheduleEntry> reorderedList(const QList<ScheduleEntry> &list, const QList<int> &order)
{
    QList<ScheduleEntry> out;
    out.reserve(order.size());
    for (int p : order)
        out << list.at(p);
    return out;
}

// Parses comma-separated one-based numbers or ranges into zero-based pairs: "3, 5-7" gives (2, 2)
// and (4, 6). A part that fails, such as "0", "7-5" or an empty part, stops parsing, reports that
// part trimmed and leaves the pins read so far; an empty text fails, as its one part is empty.
bool parsePins(const QString &text, QList<QPair<int, int>> &pins, QString *error)
{
    static const QRegularExpression range(QStringLiteral("^\\s*(\\d+)\\s*(?:-\\s*(\\d+))?\\s*$"));
    pins.clear();
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = range.match(part);
        const int a = m.captured(1).toInt();
        const int b = m.captured(2).isEmpty() ? a : m.captured(2).toInt();
        if (!m.hasMatch() || a < 1 || b < a) {
            if (error)
                *error = part.trimmed();
            return false;
        }
        pins.append({a - 1, b - 1});
    }
    return true;
}
