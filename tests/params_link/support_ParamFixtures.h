#pragma once

// A small parameter table and label language written by the tests, and the simulated device values
// that go with them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace paramfix {

inline const QByteArray kVersion = "PT-TEST-1";

// Group 1: 1201 (list 0..9, labelled "Volume"), 1210 (text, at most 16), 1205 (text, missing on
// the device). Group 2: 1202 (spin 0..100), 1203 (read-only), 1206 (not shown).
inline QByteArray tableText(const QByteArray &version = kVersion)
{
    QByteArray t = "[TABLE_KEY_NAME]\r\n"
                   "key=,paraId,name,effective,property,valueType,editType,min,max,default\r\n"
                   "max=,,,,,,,,,\r\n"
                   "[TABLE_KEY_VALUE]\r\n";
    t += "value=,1200,Version,1,1,1,0,,," + version + ",\r\n";
    t += "value=,1134,Group1,0,0,1,0,,,1201 1210,\r\n";
    t += "value=,1135,Group1b,0,0,1,0,,,1205,\r\n";
    t += "value=,1137,Group2,0,0,1,0,,,1202 1203 1206,\r\n";
    t += "value=,1201,Volume,1,3,0,1,0,9,5,\r\n";
    t += "value=,1202,Mode,1,3,0,0,0,100,0,\r\n";
    t += "value=,1203,Calls,1,1,0,0,0,10,3,\r\n";
    t += "value=,1205,Extra,1,3,1,0,,16,,\r\n";
    t += "value=,1206,Secret,0,3,1,0,,16,,\r\n";
    t += "value=,1210,Name,1,3,1,0,,16,,\r\n";
    return t;
}

inline QByteArray languageText()
{
    return "MESG_TEXT_1201,Volume\r\n"
           "MESG_TEXT_ICON_ParaGroup1,\"Audio, calls\"\r\n"
           "MESG_TEXT_ICON_ParaGroup2,\r\n";
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A Lib folder with the table (under a name unlike the fetched ones) and the English labels.
inline bool writeLib(const QString &dir)
{
    return QDir().mkpath(dir) && writeFile(dir + QStringLiteral("/test.ptf"), tableText())
           && writeFile(dir + QStringLiteral("/ResLanguage.ENU"), languageText());
}

} // namespace paramfix
