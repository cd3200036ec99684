#pragma once

#include "common/Result.h"
#include "params/ParamTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kerno {

class TParamColumnDesc;
class TResLanguageManager;

// One parameter of a table: how it is called, whether and how it is shown and edited, its limits,
// its default and the value last read from the device.
class TParamItem
{
public:
    // Parses one "value=," line against the table's columns. False when the line is rejected (not a
    // value line, nothing after the prefix, or a limit that is not a 32-bit integer); the item is then
    // to be dropped. notes, when given, receives a sentence for every cell the loader had to guess
    // about, and the reason of a rejection.
    bool ConvertFromCVSStr(const QString &line, const TParamColumnDesc &ColumnDesc,
                           QStringList *notes = nullptr);

    const QByteArray &ParamID() const { return FParamID; }
    void setParamID(const QByteArray &v) { FParamID = v; }
    const QByteArray &ParamName() const { return FParamName; }
    void setParamName(const QByteArray &v) { FParamName = v; }
    int Effective() const { return FEffective; }
    void setEffective(int v) { FEffective = v; }
    int Common() const { return FCommon; }
    void setCommon(int v) { FCommon = v; }
    int Level() const { return FLevel; }
    void setLevel(int v) { FLevel = v; }
    int GroupIndex() const { return FGroupIndex; }
    void setGroupIndex(int v) { FGroupIndex = v; }
    int Source() const { return FSource; }
    void setSource(int v) { FSource = v; }
    TParamProtpery ParamProperty() const { return FParamProperty; }
    void setParamProperty(TParamProtpery v) { FParamProperty = v; }
    TParamType ParamType() const { return FParamType; }
    void setParamType(TParamType v) { FParamType = v; }
    const QString &DefValue() const { return FDefValue; }
    void setDefValue(const QString &v) { FDefValue = v; }
    TEditType EditType() const { return FEditType; }
    void setEditType(TEditType v) { FEditType = v; }
    const QByteArray &MinValue() const { return FMinValue; }
    void setMinValue(const QByteArray &v) { FMinValue = v; }
    const QByteArray &MaxValue() const { return FMaxValue; }
    void setMaxValue(const QByteArray &v) { FMaxValue = v; }
    const QString &Value() const { return FValue; }
    void setValue(const QString &v) { FValue = v; }
    bool IsListValue() const { return FIsListValue; }

    // Recomputes IsListValue from the limits: both present, both plain digits, max - min below 50.
    // Fails when both limits are plain digits but do not fit a 32-bit integer.
    Result<void> updateIsListValue();

    // max - min, min and max as integers; they fail when a limit is not an integer.
    Result<qint64> ValueRange() const;
    Result<int> MinIntValue() const;
    Result<int> MaxIntValue() const;

    // The language entry "MESG_TEXT_" + ParamID of the current language when there is one and it is
    // not empty, else the ParamID itself. languages may be null (no languages loaded).
    QString ParamLabel(const TResLanguageManager *languages) const;

    // Cell conversions of the table file.
    static TParamProtpery propertyFromCode(int code);
    static TParamType paramTypeFromCode(int code);
    static TEditType editTypeFromCode(int code);

private:
    QByteArray FParamID;
    QByteArray FParamName;
    int FEffective = 0;
    int FCommon = 0;
    int FLevel = 0;
    int FGroupIndex = 0;
    int FSource = 0;
    TParamProtpery FParamProperty = ppNoAccess;
    TParamType FParamType = ptString;
    QString FDefValue;
    TEditType FEditType = etText;
    QByteArray FMinValue;
    QByteArray FMaxValue;
    QString FValue;
    bool FIsListValue = false;
};

} // namespace kerno
