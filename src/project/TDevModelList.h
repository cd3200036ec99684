#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kerno {

// The device model names the model choosers offer, in order. Built-in KernoM1 and KernoM2 unless the
// library folder holds a "DevModelList.xml" whose "Root" lists at least one model.
class TDevModelList
{
public:
    static constexpr const char *kFileName = "DevModelList.xml";

    TDevModelList();

    // Looks for the file in "Lib" (then "lib") under `baseFolder`. A missing, unreadable or empty file
    // leaves the list as it is.
    void LoadDefault(const QString &baseFolder);
    bool LoadFromFile(const QString &fileName);
    // The same from the file's content; fileName only names it in errors.
    bool LoadFromData(const QByteArray &content, const QString &fileName = QString());
    // Writes "Root" with one "Model" element (attribute "name") per model.
    Result<void> SaveToFile(const QString &fileName) const;
    // The file's content as SaveToFile writes it.
    QByteArray SaveToData() const;

    const QList<QByteArray> &Models() const { return m_models; }

    static QList<QByteArray> builtInModels();

private:
    QList<QByteArray> m_models;
};

} // namespace kerno
