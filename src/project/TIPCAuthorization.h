#pragma once

#include <QByteArray>

namespace kerno {

// One apartment allowed to watch a camera. The meaning of the kind value belongs to the planning
// tool and the monitors; it is read and carried unchanged.
class TIPCAuthorization
{
public:
    int AuthorizeType() const { return FAuthorizeType; }
    void setAuthorizeType(int aType) { FAuthorizeType = aType; }
    const QByteArray &BD_RM_Nbr() const { return FBD_RM_Nbr; }
    void setBD_RM_Nbr(const QByteArray &aNbr) { FBD_RM_Nbr = aNbr; }

private:
    int FAuthorizeType = 0;
    QByteArray FBD_RM_Nbr;
};

} // namespace kerno
