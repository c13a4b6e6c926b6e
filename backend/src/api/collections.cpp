/*
 * Registers the collection routes: listing, creating, patching and deleting collections, and
 * adding a saved request to one. Each handler parses the body with Fields and reads every field it
 * needs. It then checks error() once and passes the changes to the store. json_or_error,
 * empty_or_error or listing_or_error turn the store's result into the answer, written with
 * write_collection on success or mapped through from_store on a fault.
 */
#include "api/handlers.hpp"

namespace quillon::api {

namespace {

// Every field is optional, so a PATCH carries only what the body names. All getters run before
// error() is checked, and the first bad field is the one reported: {"name":1,"inheritAuth":"x"}
// fails on 'name'.
Outcome<store::CollectionChanges> read_collection_fields(const net::Request& request) {
  auto fields = Fields::parse(request.body);
  if (!fields) return std::unexpected(fields.error());
  store::CollectionChanges changes;
  changes.name = fields->text("name");
  changes.parent_id = fields->reference("parentId");
  changes.headers_json = fields->rows("headersJson");
  changes.query_params_json = fields->rows("queryParamsJson");
  changes.auth_json = fields->text("authJson");
  changes.variables_json = fields->rows("variablesJson");
  changes.inherit_headers = fields->flag("inheritHeaders");
  changes.inherit_query_params = fields->flag("inheritQueryParams");
  changes.inherit_auth = fields->flag("inheritAuth");
  changes.inherit_variables = fields->flag("inheritVariables");
  if (fields->error()) return std::unexpected(*fields->error());
  return changes;
}

}  // namespace

void add_collection_routes(Router& router, store::Store& store) {
  router.add("GET", "/api/collections",
             [&store](const net::Request&, const Params&) { return listing_or_error(store.collections_listing()); });

  router.add("POST", "/api/collections", [&store](const net::Request& request, const Params&) {
    auto fields = Fields::parse(request.body);
    if (!fields) return to_response(fields.error());
    // required_text records "is required" when 'name' is absent or null. Because it runs first, a
    // missing name is reported before a wrong-typed parentId.
    auto name = fields->required_text("name");
    auto parent = fields->reference("parentId");
    if (fields->error()) return to_response(*fields->error());
    // *name is safe to read here because required_text sets error() whenever it returns none.
    // parent is optional<optional<string>>, and value_or(nullopt) folds absence into "no parent".
    // So absent, null and "" all create a top-level collection.
    return json_or_error(store.create_collection(*name, parent.value_or(std::nullopt)), 201, write_collection);
  });

  router.add("PATCH", "/api/collections/{id}", [&store](const net::Request& request, const Params& params) {
    auto changes = read_collection_fields(request);
    if (!changes) return to_response(changes.error());
    // params[0] is the {id} from the path.
    return json_or_error(store.update_collection(params[0], *changes), 200, write_collection);
  });

  router.add("DELETE", "/api/collections/{id}", [&store](const net::Request&, const Params& params) {
    return empty_or_error(store.delete_collection(params[0]));
  });

  router.add("POST", "/api/collections/{id}/requests", [&store](const net::Request& request, const Params& params) {
    auto fields = Fields::parse(request.body);
    if (!fields) return to_response(fields.error());
    store::RequestChanges changes = read_request_fields(*fields);
    // Called only to record an error when 'name' is absent or null; its value is not used here.
    fields->required_text("name");
    if (fields->error()) return to_response(*fields->error());
    // The collection in the path is the one that takes the request.
    changes.collection_id.reset();
    // Answers 200 with the collection the store returns, written whole by write_collection.
    return json_or_error(store.add_request_to_collection(params[0], std::move(changes)), 200, write_collection);
  });
}

}  // namespace quillon::api
