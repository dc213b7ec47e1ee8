#include "blockfile.h"

#include <QFile>
#include <QTextStream>

BlockFileKind blockFileKind(const QString &fname)
{
    QFile f(fname);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return BlockFileKind::Unreadable;
    // Only the header line decides; a binary file may have no line end for
    // a long way, so look at a bounded prefix.
    const QByteArray head = f.readLine(65536);
    return head.contains("9809") ? BlockFileKind::Data9809 : BlockFileKind::Ordinary;
}
