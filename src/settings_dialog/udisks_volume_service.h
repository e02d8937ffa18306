#pragma once

#include "camera_settings/volume_service.h"

namespace velorina {

// The volumes of this machine: the mounted file systems (QStorageInfo), the kind of each read
// from its block device in /sys, and UDisks2 on the system bus (QtDBus) to format one.
class UDisksVolumeService : public VolumeService
{
public:
    QList<DriveInfo> Drives() override;
    VolumeResult Format(const DriveInfo& drive, const QString& label) override;
};

} // namespace velorina
