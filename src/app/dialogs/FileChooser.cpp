/*
 * Converts the pipe-separated caption/pattern pairs of the dialogs into Qt name filters, and runs
 * a modal open dialog that returns one existing file. chooseExistingFile splits qtNameFilters'
 * result on ";;" again, so both functions must keep that separator.
 */
#include "app/dialogs/FileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace kerno {

QString qtNameFilters(const QString &pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // Pairs are read two at a time; a trailing caption without a pattern is dropped, so "A|*.a|B"
    // gives a single filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString caption = parts.at(i).trimmed();
        QString pattern = parts.at(i + 1).trimmed();
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        // Semicolon-separated patterns become the space-separated list Qt expects, so
        // "*.bin;*.hex" becomes "*.bin *.hex".
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A caption that already ends in its own pattern list keeps it as the list Qt reads; the
        // patterns in parentheses of the others are only words of the caption.
        if (caption.endsWith(QLatin1Char(')')) && caption.contains(QStringLiteral("(") + pattern + QLatin1Char(')')))
            filters << caption;
        else
            filters << caption + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString chooseExistingFile(QWidget *parent, const QString &pairs, const QString &defaultSuffix, const QString &startIn)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FileChooser"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(qtNameFilters(pairs).split(QStringLiteral(";;")));
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(QString(defaultSuffix).remove(QStringLiteral("*.")));
    if (!startIn.isEmpty()) {
        const QFileInfo info(startIn);
        dialog.setDirectory(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // A regular file is required, so a directory or a path that has vanished gives an empty
    // result.
    if (chosen.isEmpty() || !QFileInfo(chosen.first()).isFile())
        return {};
    return chosen.first();
}

} // namespace kerno
