#include "api/handlers.hpp"

namespace quillon::api {

Router make_router(store::Store& store) {
  Router router;
  add_collection_routes(router, store);
  add_request_routes(router, store);
  add_environment_routes(router, store);
  add_settings_routes(router, store);
  add_history_routes(router, store);
  return router;
}

}  // namespace quillon::api
