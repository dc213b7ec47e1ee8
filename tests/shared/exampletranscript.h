#pragma once

#include <QStringList>

// The commands the measurement program receives when examples/schedule.csv
// runs with examples/config.cfg, from the target's discovery to the last
// Start: shared by the window's end-to-end test and the rehearsal's.
//
// Cu quick XAFS, Fe step from a keV block file with dark, Zn user blocks in
// fluorescence without dark, Pb L3 from a block file, Cu quick EXAFS with the
// proper edge, Ni standard step with its own times and dark.
inline QStringList exampleScheduleTranscript()
{
    return {
        "RemoteOn", "SetMeasDarkTime 10",
        "SelectAtom 29", "SelectEdge 0", "SetCurrentEnergy 8.6789", "MoveSHolderTo 1",
        "SetXafsMode 1", "SelectXafsMeasMode 1", "SetXafsFileName Cu-0001.dat",
        "SetXafsMeasComment Cu foil reference", "SelectXafsMeasType 0", "GetBlockNum",
        "SetMeasTime 0 300", "SetMeasTime 1 300", "SetMeasTime 2 300", "SetMeasTime 3 300", "Start",
        "SelectAtom 26", "SelectEdge 0", "SetCurrentEnergy 6.962", "MoveSHolderTo 2",
        "SetXafsMode 0", "SelectXafsMeasMode 0", "SetXafsFileName Fe-0001.dat",
        "SetXafsMeasComment Fe2O3 pellet, 10 mm", "SetBlockUnit 1", "SetBlockNum 3",
        "SetBlock 0 6.962 7.092 0 1 26", "SetBlock 1 7.092 7.172 0 2 160",
        "SetBlock 2 7.172 7.812 0 3 128", "SetXafsFileName Fe-0001.dat",
        "SetMeasDarkTime 10", "MeasDark", "SetMeasDarkMode 1", "Start",
        "SelectAtom 30", "SelectEdge 0", "SetCurrentEnergy 9.4586", "MoveSHolderTo 3",
        "SetXafsMode 0", "SelectXafsMeasMode 3", "SetXafsFileName Zn-0001.dat",
        "SetXafsMeasComment ZnO powder", "SetBlockUnit 0", "SetBlockNum 3",
        "SetBlock 0 9458.6 9638.6 0 2 36", "SetBlock 1 9638.6 9738.6 0 2 200",
        "SetBlock 2 9738.6 10198.6 0 4 92", "SetXafsFileName Zn-0001.dat",
        "SetMeasDarkMode 1", "Start",
        "SelectAtom 82", "SelectEdge 3", "SetCurrentEnergy 12.7352", "MoveSHolderTo 4",
        "SetXafsMode 0", "SelectXafsMeasMode 0", "SetXafsFileName Pb-0001.dat",
        "SetXafsMeasComment Pb in soil, \"site A\"", "SetBlockUnit 0", "SetBlockNum 3",
        "SetBlock 0 12735.2 12995.2 0 2 40", "SetBlock 1 12995.2 13085.2 0 2 300",
        "SetBlock 2 13085.2 13535.2 0 5 45", "SetXafsFileName Pb-0001.dat", "Start",
        "SelectAtom 29", "SelectEdge 0", "SetCurrentEnergy 8.6789", "MoveSHolderTo 5",
        "SetXafsMode 1", "SelectXafsMeasMode 1", "SetXafsFileName Cu-0002.dat",
        "SetXafsMeasComment Cu foil again", "SelectXafsMeasType 2", "GetBlockNum",
        "SetMeasTime 0 300", "SetMeasTime 1 300", "SetMeasTime 2 300", "SetMeasTime 3 300", "Start",
        "SelectAtom 28", "SelectEdge 0", "SetCurrentEnergy 8.0328", "MoveSHolderTo 6",
        "SetXafsMode 0", "SelectXafsMeasMode 3", "SetXafsFileName Ni-0001.dat",
        "SetXafsMeasComment NiO", "SelectXafsMeasType 0", "GetBlockNum",
        "SetMeasTime 0 1", "SetMeasTime 1 1", "SetMeasTime 2 2", "SetMeasTime 3 4",
        "SetMeasDarkTime 10", "MeasDark", "SetMeasDarkMode 1", "Start",
    };
}
