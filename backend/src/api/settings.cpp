#include "api/handlers.hpp"
#include "api/json_input.hpp"

namespace quillon::api {

void add_settings_routes(Router& router, store::Store& store) {
  // The answer is the list's JSON text as a JSON string: encoded twice, as the
  // front end reads it.
  router.add("GET", "/api/settings/global-variables", [&store](const net::Request&, const Params&) {
    auto text = store.global_variables_json();
    if (!text) return to_response(from_store(text.error()));
    return net::json_response(200, dump(nlohmann::ordered_json(*text)));
  });

  // The body is the list itself, encoded once. It is kept as received so that
  // the front end gets its own document back, members in its order.
  router.add("PUT", "/api/settings/global-variables", [&store](const net::Request& request, const Params&) {
    auto list = parse_json(request.body);
    if (!list) return to_response(list.error());
    if (auto fault = row_list_fault(*list)) {
      return to_response(
          bad_request(std::string("The global variables must be sent as ") + kRowsExpected + ": " + *fault + "."));
    }
    return empty_or_error(store.set_global_variables_json(request.body));
  });
}

}  // namespace quillon::api
