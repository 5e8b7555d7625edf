// Test control: the drive map.
#pragma once

#include <string>
#include <vector>

namespace velmor::testing {

// Replaces the drive map: C: is driveCFolder (created when missing), the
// CD-ROM folders become D:, E:, ... in order. Mounted optical media are not
// added, so the map is the same on every machine.
void SetDriveMap(const std::vector<std::string>& cdromFolders, const std::string& driveCFolder);
// Forgets the map; the next use builds it again from VELMOR_CDROM,
// VELMOR_DRIVE_C and the mounted media.
void ResetDriveMap();

}  // namespace velmor::testing
