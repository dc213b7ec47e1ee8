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

Q_DECLARE_METATYPE(ExecFlag)
