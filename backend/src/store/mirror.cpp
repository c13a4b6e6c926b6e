#include "store/mirror.hpp"

#include <SQLiteCpp/Statement.h>

#include "store/rows.hpp"

namespace quillon::store {

void Mirror::load(SQLite::Database& db) {
  ++version_;
  collections_.clear();
  collection_seqs_.clear();
  requests_.clear();
  request_seqs_.clear();
  SQLite::Statement collections(db, "SELECT " + kCollectionSelect + " FROM collections ORDER BY seq");
  while (collections.executeStep()) put_collection(read_collection(collections));
  SQLite::Statement requests(db, "SELECT " + kRequestSelect + " FROM requests ORDER BY seq");
  while (requests.executeStep()) put_request(read_request(requests));
}

void Mirror::put_collection(const Collection& collection) {
  ++version_;
  auto [node, added] = collections_.try_emplace(collection.seq);
  node->second.record = collection;
  node->second.record.requests.clear();
  if (added) collection_seqs_[collection.id] = collection.seq;
}

void Mirror::remove_collections(const std::vector<std::string>& ids) {
  ++version_;
  for (const auto& id : ids) {
    auto seq = collection_seqs_.find(id);
    if (seq == collection_seqs_.end()) continue;
    auto node = collections_.find(seq->second);
    for (const auto& [request_seq, request] : node->second.requests) {
      request_seqs_.erase(request->record.id);
      requests_.erase(request_seq);
    }
    collections_.erase(node);
    collection_seqs_.erase(seq);
  }
}

void Mirror::detach(const Request& request) {
  if (!request.record.collection_id) return;
  if (auto seq = collection_seqs_.find(*request.record.collection_id); seq != collection_seqs_.end()) {
    collections_.at(seq->second).requests.erase(request.record.seq);
  }
}

void Mirror::attach(const Request& request) {
  if (!request.record.collection_id) return;
  if (auto seq = collection_seqs_.find(*request.record.collection_id); seq != collection_seqs_.end()) {
    collections_.at(seq->second).requests.emplace(request.record.seq, &request);
  }
}

void Mirror::put_request(const SavedRequest& request) {
  // Rendered before anything changes, so a failure leaves the mirror as it was.
  std::string rendered = render_ ? render_(request) : std::string();
  ++version_;
  auto [entry, added] = requests_.try_emplace(request.seq);
  if (!added) detach(entry->second);
  entry->second.record = request;
  entry->second.rendered = std::move(rendered);
  attach(entry->second);
  if (added) request_seqs_[request.id] = request.seq;
}

void Mirror::remove_request(const std::string& id) {
  auto seq = request_seqs_.find(id);
  if (seq == request_seqs_.end()) return;
  ++version_;
  auto entry = requests_.find(seq->second);
  detach(entry->second);
  requests_.erase(entry);
  request_seqs_.erase(seq);
}

void Mirror::visit_collections(CollectionVisitor& visitor) const {
  for (const auto& [seq, node] : collections_) {
    visitor.collection_start(node.record);
    for (const auto& [request_seq, request] : node.requests) visitor.request(request->record, request->rendered);
    visitor.collection_end(node.record);
  }
}

void Mirror::visit_requests(const RequestVisit& visit) const {
  for (const auto& [seq, request] : requests_) visit(request.record, request.rendered);
}

}  // namespace quillon::store
