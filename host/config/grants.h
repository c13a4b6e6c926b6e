#pragma once
// The one capability of the application: what the page of the main window
// may call, and the folders its file writes may reach.

#include "config/permissions.h"

namespace quillon::config {

Capability main_capability();

// The grants of main_capability() resolved against the catalogue; a
// permission the catalogue lacks is a defect of the build.
ResolvedGrants resolve_main_grants(const PermissionCatalogue& catalogue);

}  // namespace quillon::config
