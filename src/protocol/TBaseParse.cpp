/*
 * Gives the default behaviour of the message base: the constructor copies code and sub-code from
 * the first two bytes of the class's registry code, while parsing, packing and part handling do
 * nothing.
 */
#include "protocol/TBaseParse.h"

#include "protocol/TParseManager.h"

namespace kerno {

TBaseParse::TBaseParse(TParseClass parseClass) : m_parseClass(parseClass)
{
    const QByteArray code = ParseManager().GetParseClassCode(parseClass);
    if (code.size() >= 1)
        FCmdCode = static_cast<quint8>(code.at(0));
    if (code.size() >= 2)
        FSubCode = static_cast<quint8>(code.at(1));
}

TBaseParse::~TBaseParse() = default;

bool TBaseParse::DoParse()
{
    return true;
}

void TBaseParse::DoPacking()
{
}

void TBaseParse::AddPartReturn(const QByteArray &part)
{
    Q_UNUSED(part);
}

} // namespace kerno
