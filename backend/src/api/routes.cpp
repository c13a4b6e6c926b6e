/*
 * Builds the listing forms, each of which renders a request, a collection's opening or closing
 * part, or an environment as JSON text, and builds the API router. make_router hands those forms
 * to the store when it does not keep listings yet, logging any failure. It then registers each
 * route group, and only the history routes receive the answer budget.
 */
#include "api/handlers.hpp"

#include "api/log.hpp"

namespace quillon::api {

store::ListingForms listing_forms() {
  store::ListingForms forms;
  forms.request = render_request;
  // Each form writes into its own local string through a fresh JsonWriter and returns that string,
  // so calls share no output.
  forms.collection_start = [](const store::Collection& collection) {
    std::string text;
    JsonWriter out(text);
    write_collection_start(out, collection);
    return text;
  };
  forms.collection_end = [](const store::Collection& collection) {
    std::string text;
    JsonWriter out(text);
    write_collection_end(out, collection);
    return text;
  };
  forms.environment = [](const store::Environment& environment) {
    std::string text;
    JsonWriter out(text);
    write_environment(out, environment);
    return text;
  };
  return forms;
}

Router make_router(store::Store& store, outgoing::AnswerBudget* budget) {
  // A failure here leaves the store to load them again before the first listing.
  if (!store.keeps_listings()) {
    if (auto kept = store.keep_listings(listing_forms()); !kept) log_line(kept.error().message);
  }
  Router router;
  add_collection_routes(router, store);
  add_request_routes(router, store);
  add_environment_routes(router, store);
  add_settings_routes(router, store);
  add_history_routes(router, store, budget);
  return router;
}

}  // namespace quillon::api
