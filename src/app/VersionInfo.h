#pragma once

#include <QString>

namespace kerno {

// The program's version values, as the version resource of the build holds them: "FileVersion" is the
// build's version number, "Comments" the kind of build ("Release" or "Debug"), "ProductName" the
// product. Another key, or a value the build left out, gives "".
QString GetVersionInfoValue(const QString &Key);
QString GetFileVersion();
QString GetComments();

// "Kerno-Device" + "-" + GetComments() + "(" + GetFileVersion() + ")": the main window's caption.
QString applicationCaption();

} // namespace kerno
