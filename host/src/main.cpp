// The quillon desktop host.

#include "config/asset_table.h"
#include "lib/host_main.h"

namespace quillon::embedded {
extern const quillon::config::AssetTable frontend_assets;
}

int main() { quillon_lib::host_main(quillon::embedded::frontend_assets); }
