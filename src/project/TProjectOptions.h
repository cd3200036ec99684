#pragma once

namespace kerno {

class TProject;

// Options of a project. The running-system project turns both off so that scanned devices are placed
// as found, without invented master stations.
class TProjectOptions
{
public:
    explicit TProjectOptions(TProject *aProject = nullptr) : FProject(aProject) {}

    // Creating a common area also creates its master door station.
    bool AutoCreateCommonAreaMasterDS() const { return FAutoCreateCommonAreaMasterDS; }
    void setAutoCreateCommonAreaMasterDS(bool aOn) { FAutoCreateCommonAreaMasterDS = aOn; }
    bool AutoCreateRoomMasterIM() const { return FAutoCreateRoomMasterIM; }
    void setAutoCreateRoomMasterIM(bool aOn) { FAutoCreateRoomMasterIM = aOn; }
    TProject *Project() const { return FProject; }

private:
    bool FAutoCreateCommonAreaMasterDS = true;
    bool FAutoCreateRoomMasterIM = true;
    TProject *FProject; // back reference, not owned
};

} // namespace kerno
