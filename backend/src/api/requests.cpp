/*
 * Routes for listing, creating, updating and deleting saved requests. Create and update parse the
 * body into Fields and read the same members through read_request_fields. They then check for
 * field errors and hand the changes to the store, whose outcome becomes the response.
 */
#include "api/handlers.hpp"

namespace quillon::api {

// Reads here return no failure of their own: any problem found while reading is left for the
// caller to find through fields->error().
store::RequestChanges read_request_fields(Fields& fields) {
  store::RequestChanges changes;
  changes.name = fields.text("name");
  changes.method = fields.text("method");
  changes.url = fields.text("url");
  changes.headers_json = fields.rows("headersJson");
  changes.query_params_json = fields.rows("queryParamsJson");
  changes.body = fields.text("body");
  changes.body_type = fields.text("bodyType");
  changes.auth_json = fields.text("authJson");
  changes.collection_id = fields.reference("collectionId");
  changes.inherit_headers = fields.flag("inheritHeaders");
  changes.inherit_query_params = fields.flag("inheritQueryParams");
  changes.inherit_auth = fields.flag("inheritAuth");
  changes.skipped_collection_ids_json = fields.text("skippedCollectionIdsJson");
  return changes;
}

void add_request_routes(Router& router, store::Store& store) {
  router.add("GET", "/api/requests",
             [&store](const net::Request&, const Params&) { return listing_or_error(store.requests_listing()); });

  router.add("POST", "/api/requests", [&store](const net::Request& request, const Params&) {
    auto fields = Fields::parse(request.body);
    if (!fields) return to_response(fields.error());
    store::RequestChanges changes = read_request_fields(*fields);
    // The name is only required after the shared read, so a create without a name is refused while
    // an update may leave it out; either error surfaces through the one check below.
    fields->required_text("name");
    if (fields->error()) return to_response(*fields->error());
    // A created request answers 201 with the request as the store wrote it.
    return json_or_error(store.create_request(changes), 201, write_request);
  });

  router.add("PUT", "/api/requests/{id}", [&store](const net::Request& request, const Params& params) {
    auto fields = Fields::parse(request.body);
    if (!fields) return to_response(fields.error());
    store::RequestChanges changes = read_request_fields(*fields);
    if (fields->error()) return to_response(*fields->error());
    // params[0] is the {id} segment exactly as sent.
    return json_or_error(store.update_request(params[0], changes), 200, write_request);
  });

  router.add("DELETE", "/api/requests/{id}", [&store](const net::Request&, const Params& params) {
    return empty_or_error(store.delete_request(params[0]));
  });
}

}  // namespace quillon::api
