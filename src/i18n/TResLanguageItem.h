#pragma once

#include <QString>

namespace kerno {

// One line of a label language file: the label key, its text in this language and a second value
// that files carry but no lookup uses.
class TResLanguageItem
{
public:
    TResLanguageItem() = default;
    TResLanguageItem(QString label, QString value, QString value2)
        : FLang_Label(std::move(label)), FLang_Value(std::move(value)), FLang_Value2(std::move(value2)) {}

    const QString &Lang_Label() const { return FLang_Label; }
    void setLang_Label(const QString &v) { FLang_Label = v; }
    const QString &Lang_Value() const { return FLang_Value; }
    void setLang_Value(const QString &v) { FLang_Value = v; }
    const QString &Lang_Value2() const { return FLang_Value2; }
    void setLang_Value2(const QString &v) { FLang_Value2 = v; }

private:
    QString FLang_Label;
    QString FLang_Value;
    QString FLang_Value2;
};

} // namespace kerno
