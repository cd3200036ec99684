#include "common/Text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kerno {

QString toText(const QByteArray &bytes)
{
    // Stateless: a byte string cut in the middle of a character must not leak state into the next call.
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray toBytes(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

} // namespace kerno
