#include "api/handlers.hpp"

namespace quillon::api {

store::Result<ListingCache::Text> ListingCache::get(store::Store& store, const Write& write) {
  auto version = store.workspace_version();
  if (!version) return std::unexpected(version.error());
  std::size_t last_size = 0;
  {
    std::lock_guard lock(mutex_);
    if (text_ && version_ == *version) return text_;
    if (text_) last_size = text_->size();
  }
  // Written outside the lock: a listing that runs to megabytes holds up no other caller.
  // What it reads is at least as new as `version`, so keeping it under that value
  // can only cost a rewrite, never answer a change with an older text.
  auto text = std::make_shared<std::string>();
  text->reserve(last_size + last_size / 8);
  if (auto written = write(*text); !written) return std::unexpected(written.error());
  std::lock_guard lock(mutex_);
  if (!text_ || version_ <= *version) {
    version_ = *version;
    text_ = text;
  }
  return text;
}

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
