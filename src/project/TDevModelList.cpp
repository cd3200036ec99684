/*
 * Keeps the list of model names, starting from the built-in pair, and replaces it only when a
 * model file parses fully with at least one named model. Saving writes the same Root/Model/name
 * form that loading reads.
 */
#include "project/TDevModelList.h"

#include "common/Text.h"
#include "project/TDownloadFileIO.h"

#include <QDir>
#include <QFileInfo>

namespace kerno {

TDevModelList::TDevModelList() : m_models(builtInModels()) {}

QList<QByteArray> TDevModelList::builtInModels()
{
    return {QByteArrayLiteral("KernoM1"), QByteArrayLiteral("KernoM2")};
}

void TDevModelList::LoadDefault(const QString &baseFolder)
{
    // Library files live in "Lib"; older installations wrote "lib", which only matters where file
    // names are case-sensitive.
    for (const char *folder : {"Lib", "lib"}) {
        // Only the first folder holding the file is tried; its load result is not checked, so a
        // bad file there does not fall back to the other folder.
        const QString fileName = QDir(baseFolder).filePath(QString::fromLatin1(folder) + QLatin1Char('/')
                                                           + QString::fromLatin1(kFileName));
        if (QFileInfo::exists(fileName)) {
            LoadFromFile(fileName);
            return;
        }
    }
}

bool TDevModelList::LoadFromFile(const QString &fileName)
{
    const Result<QByteArray> content = readFileBytes(fileName);
    return content && LoadFromData(content.value(), fileName);
}

bool TDevModelList::LoadFromData(const QByteArray &content, const QString &fileName)
{
    pugi::xml_document doc;
    if (!loadXmlData(doc, content, fileName))
        return false;
    // Without a Root element the loop sees no children, models stays empty and the list is kept.
    const pugi::xml_node root = doc.child("Root");
    QList<QByteArray> models;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const pugi::xml_attribute name = child.attribute("name");
        // One element without a name rejects the whole file; m_models is untouched because names
        // collect in a local list first.
        if (!name)
            return false;
        models.append(toBytes(QString::fromUtf8(name.value())));
    }
    if (models.isEmpty())
        return false;
    m_models = models;
    return true;
}

Result<void> TDevModelList::SaveToFile(const QString &fileName) const
{
    return writeFileAtomically(fileName, SaveToData());
}

QByteArray TDevModelList::SaveToData() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Root");
    for (const QByteArray &model : m_models)
        root.append_child("Model").append_attribute("name").set_value(toText(model).toUtf8().constData());
    return xmlDocumentBytes(doc);
}

} // namespace kerno
