#pragma once

#include "params/TParamColumnDesc.h"
#include "params/TParamItem.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The column layout most fixtures use.
inline const char *fixtureColumns()
{
    return "key=,paraId,name,effective,property,valueType,editType,min,max,default";
}

// An item parsed from the cells of a value line in the fixture column layout, e.g.
// "1300,Volume,1,3,0,1,0,9,5".
inline kerno::TParamItem fixtureItem(const QString &cells)
{
    kerno::TParamColumnDesc columns;
    columns.ConvertFromCVSStr(QString::fromLatin1(fixtureColumns()));
    kerno::TParamItem item;
    // The trailing comma ends the line as table files do, so an empty last cell is kept.
    item.ConvertFromCVSStr(QStringLiteral("value=,") + cells + QStringLiteral(","), columns);
    return item;
}

// A table file with the fixture columns around the given value lines (without "value=,").
inline QByteArray fixtureTable(const QList<QByteArray> &valueCells)
{
    QByteArray text = "[TABLE_KEY_NAME]\r\n";
    text += fixtureColumns();
    text += "\r\nmax=,,,,,,,,,\r\n[TABLE_KEY_VALUE]\r\n";
    for (const QByteArray &cells : valueCells)
        text += "value=," + cells + ",\r\n";
    return text;
}

inline bool writeFixture(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}
