/*
 * Registers the environment routes: list, create, update by id, delete, activate one and
 * deactivate all. Create and update share read_environment_fields, which only gathers fields. Each
 * handler then checks error() itself; create also requires a name. Store results go through
 * json_or_error or empty_or_error, so store faults become HTTP answers in one place.
 */
#include "api/handlers.hpp"

namespace quillon::api {

namespace {

// The body's own id, if any, is not read: the path names the environment.
store::EnvironmentChanges read_environment_fields(Fields& fields) {
  // Absent or null fields stay none. rows() also rejects a variablesJson that is not a list of
  // key/value/enabled rows.
  store::EnvironmentChanges changes;
  changes.name = fields.text("name");
  changes.is_active = fields.flag("isActive");
  changes.variables_json = fields.rows("variablesJson");
  return changes;
}

}  // namespace

void add_environment_routes(Router& router, store::Store& store) {
  router.add("GET", "/api/environments",
             [&store](const net::Request&, const Params&) { return listing_or_error(store.environments_listing()); });

  router.add("POST", "/api/environments", [&store](const net::Request& request, const Params&) {
    auto fields = Fields::parse(request.body);
    if (!fields) return to_response(fields.error());
    auto changes = read_environment_fields(*fields);
    // Runs after the other getters, so a wrong-typed field already recorded is reported instead of
    // the missing name. {"isActive":1} fails on 'isActive'.
    fields->required_text("name");
    if (fields->error()) return to_response(*fields->error());
    return json_or_error(store.create_environment(changes), 201, write_environment);
  });

  // Unlike POST, no field is required here.
  router.add("PUT", "/api/environments/{id}", [&store](const net::Request& request, const Params& params) {
    auto fields = Fields::parse(request.body);
    if (!fields) return to_response(fields.error());
    auto changes = read_environment_fields(*fields);
    if (fields->error()) return to_response(*fields->error());
    return json_or_error(store.update_environment(params[0], changes), 200, write_environment);
  });

  router.add("DELETE", "/api/environments/{id}", [&store](const net::Request&, const Params& params) {
    return empty_or_error(store.delete_environment(params[0]));
  });

  // Both take a body of {} that carries nothing; a body that is not JSON is still refused.
  router.add("POST", "/api/environments/{id}/activate", [&store](const net::Request& request, const Params& params) {
    // The true argument lets an empty or whitespace-only body count as {}. The parsed fields are
    // then ignored.
    if (auto fields = Fields::parse(request.body, true); !fields) return to_response(fields.error());
    return empty_or_error(store.activate_environment(params[0]));
  });

  router.add("POST", "/api/environments/deactivate", [&store](const net::Request& request, const Params&) {
    if (auto fields = Fields::parse(request.body, true); !fields) return to_response(fields.error());
    return empty_or_error(store.deactivate_environments());
  });
}

}  // namespace quillon::api
