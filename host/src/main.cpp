// The quillon desktop host.

#include "config/asset_table.h"
#include "lib/host_main.h"

#include <cstddef>

namespace quillon::embedded {
extern const quillon::config::AssetTable frontend_assets;
}

int main(int argc, char** argv) {
  // The span built from argv and argc covers every argument, argv[0] included; host_main never
  // returns, so main needs no return statement.
  quillon_lib::host_main(quillon::embedded::frontend_assets,
                         quillon_lib::parse_start_options({argv, static_cast<std::size_t>(argc)}));
}
