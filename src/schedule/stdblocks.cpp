/*
 * Hands out the fixed block layouts by standard type and scan kind; def is written only for the
 * three known types.
 */
#include "stdblocks.h"

bool stdBlocks(int type, bool step, StdBlockDef &def)
{
    // The five starts shared by the step XAFS and EXAFS layouts; step XANES takes the first four,
    // so its third block ends at R+500.
    const QStringList wide{QStringLiteral("R-300"), QStringLiteral("R-40"), QStringLiteral("R+50"),
                           QStringLiteral("R+500"), QStringLiteral("R+1100")};
    switch (type) {
    case 0:
        def = step ? StdBlockDef{4, wide, {6.5, 0.3, 2.5, 6.0}}
                   : StdBlockDef{1, {QStringLiteral("R-300"), QStringLiteral("R+1100")}, {0.3}};
        return true;
    case 1:
        def = step ? StdBlockDef{3, wide.mid(0, 4), {6.5, 0.3, 10.0}}
                   : StdBlockDef{1, {QStringLiteral("R-300"), QStringLiteral("R+500")}, {0.3}};
        return true;
    case 2:
        def = step ? StdBlockDef{4, wide, {6.5, 1.0, 2.5, 6.0}}
                   : StdBlockDef{1, {QStringLiteral("R-300"), QStringLiteral("R+1100")}, {0.3}};
        return true;
    default:
        return false;
    }
}
