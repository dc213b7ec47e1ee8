#pragma once

#include <QMetaType>

// The executor's conditions, each shown by one indicator of the status panel.
enum class ExecFlag {
    TargetReady,
    MainThMoving,
    SHolderMoving,
    ICGasesChanging,
    HOCMChanging,
    MonoChanging,
    DarkMeasuring,
    InXAFSMeas,
    ErrStartingXafsMeas,
    ErrRemote,
    ErrSHolderMove,
    BusyAskingBlockNum,
};

constexpr int execFlagCount = int(ExecFlag::BusyAskingBlockNum) + 1;

// The flags that hold the executor back while any is set; the target's
// readiness and the three error flags never do.
constexpr bool isWaitingFlag(ExecFlag flag)
{
    switch (flag) {
    case ExecFlag::MainThMoving:
    case ExecFlag::SHolderMoving:
    case ExecFlag::ICGasesChanging:
    case ExecFlag::HOCMChanging:
    case ExecFlag::MonoChanging:
    case ExecFlag::DarkMeasuring:
    case ExecFlag::InXAFSMeas:
    case ExecFlag::BusyAskingBlockNum:
        return true;
    case ExecFlag::TargetReady:
    case ExecFlag::ErrStartingXafsMeas:
    case ExecFlag::ErrRemote:
    case ExecFlag::ErrSHolderMove:
        break;
    }
    return false;
}

Q_DECLARE_METATYPE(ExecFlag)
