// The collections and requests held in memory, so that listing a large
// workspace costs no database reads. The store changes the mirror only after
// the database change has committed, one writer at a time, so both stay equal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/records.hpp"
#include "store/store.hpp"

namespace quillon::store {

class Mirror {
 public:
  explicit Mirror(RenderRequest render) : render_(std::move(render)) {}

  // Replaces the whole content with what the database holds.
  void load(SQLite::Database& db);

  // Insert or replace by seq; a collection's `requests` are not read.
  void put_collection(const Collection& collection);
  // Removes the collections and every request they hold.
  void remove_collections(const std::vector<std::string>& ids);
  // Insert or replace by seq; a changed collection_id moves the request.
  void put_request(const SavedRequest& request);
  void remove_request(const std::string& id);

  void visit_collections(CollectionVisitor& visitor) const;
  void visit_requests(const RequestVisit& visit) const;
  // Changes with every change of the content, so that a copy made from it can tell it is out of date.
  std::uint64_t version() const { return version_; }

 private:
  struct Request {
    SavedRequest record;
    std::string rendered;
  };
  struct Node {
    Collection record;
    // By seq, hence in creation order; the entries of requests_ (map nodes never move).
    std::map<std::int64_t, const Request*> requests;
  };

  void detach(const Request& request);
  void attach(const Request& request);

  RenderRequest render_;
  std::map<std::int64_t, Node> collections_;
  std::unordered_map<std::string, std::int64_t> collection_seqs_;
  std::map<std::int64_t, Request> requests_;
  std::unordered_map<std::string, std::int64_t> request_seqs_;
  std::uint64_t version_ = 0;
};

}  // namespace quillon::store
