// The collections, requests and environments held in memory, so that listing a
// large workspace costs no database reads. The store changes the mirror only
// after the database change has committed, one writer at a time, so both stay
// equal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/records.hpp"
#include "store/store.hpp"

namespace quillon::store {

// Rows' wire texts in creation order, held in blocks of neighbouring rows: a
// change joins its row's block afresh and no other, and a listing shares the
// blocks as they stand.
class TextBlocks {
 public:
  // `text` must stay where it is until the row is put again or removed.
  void put(std::int64_t seq, const std::string* text);
  void remove(std::int64_t seq);
  // Joins the blocks changed since the last call, cutting long ones.
  void settle();
  // The blocks, comma between them, after `pieces`.
  void append_to(TextPieces& pieces) const;

 private:
  struct Block {
    std::map<std::int64_t, const std::string*> rows;
    std::shared_ptr<const std::string> text;
    bool changed = false;
  };
  static void join(Block& block);

  // Keyed at or below their first row's seq and above every row before them.
  std::map<std::int64_t, Block> blocks_;
  bool changed_ = false;
};

class Mirror {
 public:
  explicit Mirror(RenderRequest render) { forms_.request = std::move(render); }

  // Whether listings are kept; the next load renders every row with `forms`.
  void set_forms(ListingForms forms);
  bool keeps_listings() const { return keeps_listings_; }

  // Replaces the whole content with what the database holds.
  void load(SQLite::Database& db);

  // Insert or replace by seq; a collection's `requests` are not read.
  void put_collection(const Collection& collection);
  // Removes the collections and every request they hold.
  void remove_collections(const std::vector<std::string>& ids);
  // Insert or replace by seq; a changed collection_id moves the request.
  void put_request(const SavedRequest& request);
  void remove_request(const std::string& id);
  // Insert or replace by seq.
  void put_environment(const Environment& environment);
  void remove_environment(const std::string& id);
  // Makes `id` the only active environment; none: no environment is active.
  void activate_only(const std::optional<std::string>& id);

  void visit_collections(CollectionVisitor& visitor) const;
  void visit_requests(const RequestVisit& visit) const;
  std::vector<Environment> environments() const;
  // The listings' texts, as the routes answer them (only when listings are kept).
  TextPieces collections_listing() const;
  TextPieces requests_listing() const;
  TextPieces environments_listing() const;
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
    std::shared_ptr<const std::string> start, end;  // the wire text around its requests
    TextBlocks listed;                              // its requests' texts
  };
  struct EnvironmentRow {
    Environment record;
    std::string rendered;
  };

  void detach(const Request& request);
  void attach(const Request& request);
  void settle(Node& node);
  void settle_request_of(const Request& request);
  void render_environment(EnvironmentRow& row);

  ListingForms forms_;
  bool keeps_listings_ = false;
  bool loading_ = false;  // blocks are joined once at the end of a load
  std::map<std::int64_t, Node> collections_;
  std::unordered_map<std::string, std::int64_t> collection_seqs_;
  std::map<std::int64_t, Request> requests_;
  std::unordered_map<std::string, std::int64_t> request_seqs_;
  TextBlocks listed_requests_;
  std::map<std::int64_t, EnvironmentRow> environments_;
  std::unordered_map<std::string, std::int64_t> environment_seqs_;
  TextBlocks listed_environments_;
  std::uint64_t version_ = 0;
};

}  // namespace quillon::store
