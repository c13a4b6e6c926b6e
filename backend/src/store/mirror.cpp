/*
 * Keeps in memory the saved collections, requests and environments, loaded from the database and
 * then updated call by call, together with the JSON listings built from them. Each listing is
 * handed out as a list of shared text pieces. TextBlocks groups the rendered rows of a listing
 * into blocks, keyed by their first seq, and joins each block into one string. A change marks only
 * its own block, and settle() rejoins the marked blocks, so a listing costs a few hundred pieces
 * rather than one copy of every row. Rows point at strings owned by the mirror's maps, so a row's
 * rendered text must stay in place while its block refers to it.
 */
#include "store/mirror.hpp"

#include <algorithm>

#include <SQLiteCpp/Statement.h>

#include "store/rows.hpp"

namespace quillon::store {

namespace {

// A block holds up to twice this many rows: few enough that joining one
// afresh costs little, enough that a listing of tens of thousands of rows is a
// few hundred pieces.
constexpr std::size_t kBlockRows = 64;

std::shared_ptr<const std::string> piece(const char* text) { return std::make_shared<const std::string>(text); }

// The punctuation pieces are made once, and every listing shares them.
const std::shared_ptr<const std::string>& comma() {
  static const auto text = piece(",");
  return text;
}
const std::shared_ptr<const std::string>& open_list() {
  static const auto text = piece("[");
  return text;
}
const std::shared_ptr<const std::string>& close_list() {
  static const auto text = piece("]");
  return text;
}

// Skips a null or empty piece; a collection's start and end stay null when keeps_listings_ was
// false at the time it was put.
void append_piece(TextPieces& pieces, const std::shared_ptr<const std::string>& text) {
  if (text && !text->empty()) pieces.push_back(text);
}

}  // namespace

// ---- text blocks --------------------------------------------------------------

void TextBlocks::put(std::int64_t seq, const std::string* text) {
  // upper_bound finds the first block keyed past seq, so the block before it is the one whose
  // range covers seq. With keys 10 and 80, seq 50 goes to block 10, and seq 5 is before every
  // block.
  auto after = blocks_.upper_bound(seq);
  Block* block = nullptr;
  if (after != blocks_.begin()) {
    block = &std::prev(after)->second;
  } else if (after == blocks_.end()) {
    // The map is empty, so a new block starts with this row.
    block = &blocks_[seq];
  } else {
    // Before the first block: that block takes the row, and its seq as key.
    auto node = blocks_.extract(after);
    node.key() = seq;
    block = &blocks_.insert(std::move(node)).position->second;
  }
  // Stores a pointer, not a copy: the string must outlive the row.
  block->rows[seq] = text;
  block->changed = changed_ = true;
}

void TextBlocks::remove(std::int64_t seq) {
  auto after = blocks_.upper_bound(seq);
  // A seq before the first key lies in no block, so there is nothing to remove.
  if (after == blocks_.begin()) return;
  Block& block = std::prev(after)->second;
  if (block.rows.erase(seq) != 0) block.changed = changed_ = true;
}

void TextBlocks::join(Block& block) {
  std::size_t size = 0;
  // The +1 makes room for each separating comma.
  for (const auto& [seq, text] : block.rows) size += text->size() + 1;
  std::string joined;
  joined.reserve(size);
  for (const auto& [seq, text] : block.rows) {
    if (!joined.empty()) joined += ',';
    joined += *text;
  }
  // This is a new string, not an edit of the old one, so pieces handed out earlier keep the text
  // they had.
  block.text = std::make_shared<const std::string>(std::move(joined));
  block.changed = false;
}

void TextBlocks::settle() {
  if (!changed_) return;
  changed_ = false;
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    if (!it->second.changed) {
      ++it;
      continue;
    }
    if (it->second.rows.empty()) {
      it = blocks_.erase(it);
      continue;
    }
    // A long block (rows added at its end, or a whole load) is cut from its
    // front; the rest keeps being cut in the next turns.
    if (it->second.rows.size() > 2 * kBlockRows) {
      // For example, a block of 300 rows becomes 64, then 64, then 64, and a last block of 108 is
      // joined whole.
      const std::int64_t key = it->first;
      Block front;
      for (std::size_t i = 0; i < kBlockRows; ++i) front.rows.insert(it->second.rows.extract(it->second.rows.begin()));
      auto rest = blocks_.extract(it);
      // The rest is rekeyed to its own first row, so that put() and remove() still find the right
      // block for every seq.
      rest.key() = rest.mapped().rows.begin()->first;
      join(blocks_.emplace(key, std::move(front)).first->second);
      // The rest is still marked as changed, so the loop visits it next and cuts it again if it is
      // still too long.
      it = blocks_.insert(std::move(rest)).position;
      continue;
    }
    join(it->second);
    ++it;
  }
}

// Pushes each block's text as of the last settle(), with a comma piece between blocks.
void TextBlocks::append_to(TextPieces& pieces) const {
  bool first = true;
  for (const auto& [key, block] : blocks_) {
    if (!first) pieces.push_back(comma());
    first = false;
    pieces.push_back(block.text);
  }
}

// ---- the mirror ---------------------------------------------------------------

void Mirror::set_forms(ListingForms forms) {
  forms_ = std::move(forms);
  keeps_listings_ = true;
}

// Rebuilds everything from the database in seq order. With loading_ set, each put leaves joining
// to the single settle pass at the end.
void Mirror::load(SQLite::Database& db) {
  ++version_;
  collections_.clear();
  collection_seqs_.clear();
  requests_.clear();
  request_seqs_.clear();
  listed_requests_ = {};
  environments_.clear();
  environment_seqs_.clear();
  listed_environments_ = {};
  loading_ = true;
  try {
    SQLite::Statement collections(db, "SELECT " + kCollectionSelect + " FROM collections ORDER BY seq");
    while (collections.executeStep()) put_collection(read_collection(collections));
    SQLite::Statement requests(db, "SELECT " + kRequestSelect + " FROM requests ORDER BY seq");
    while (requests.executeStep()) put_request(read_request(requests));
    SQLite::Statement environments(db, "SELECT " + kEnvironmentSelect + " FROM environments ORDER BY seq");
    while (environments.executeStep()) put_environment(read_environment(environments));
  } catch (...) {
    // The mirror is left as far as the load got, and the error goes on to the caller.
    loading_ = false;
    throw;
  }
  loading_ = false;
  for (auto& [seq, node] : collections_) node.listed.settle();
  listed_requests_.settle();
  listed_environments_.settle();
}

void Mirror::settle(Node& node) {
  // During load() this is skipped, and load() settles every node once at the end.
  if (!loading_) node.listed.settle();
}

void Mirror::put_collection(const Collection& collection) {
  std::shared_ptr<const std::string> start, end;
  if (keeps_listings_) {
    start = std::make_shared<const std::string>(forms_.collection_start(collection));
    end = std::make_shared<const std::string>(forms_.collection_end(collection));
  }
  ++version_;
  // The record is kept without its requests, which the node holds as pointers in node.requests
  // instead.
  auto [node, added] = collections_.try_emplace(collection.seq);
  node->second.record = collection;
  node->second.record.requests.clear();
  node->second.start = std::move(start);
  node->second.end = std::move(end);
  // The id index is filled only on first insertion; a put for an existing seq keeps its entry.
  if (added) collection_seqs_[collection.id] = collection.seq;
}

void Mirror::remove_collections(const std::vector<std::string>& ids) {
  ++version_;
  for (const auto& id : ids) {
    auto seq = collection_seqs_.find(id);
    if (seq == collection_seqs_.end()) continue;
    auto node = collections_.find(seq->second);
    // The id is erased from the index before its row, because the id is read from that row.
    for (const auto& [request_seq, request] : node->second.requests) {
      listed_requests_.remove(request_seq);
      request_seqs_.erase(request->record.id);
      requests_.erase(request_seq);
    }
    collections_.erase(node);
    collection_seqs_.erase(seq);
  }
  // Settling once after all the ids covers every removal in a single pass.
  listed_requests_.settle();
}

void Mirror::detach(const Request& request) {
  if (!request.record.collection_id) return;
  if (auto seq = collection_seqs_.find(*request.record.collection_id); seq != collection_seqs_.end()) {
    // A request whose collection id is unknown to the mirror is left out of every collection node.
    auto& node = collections_.at(seq->second);
    node.requests.erase(request.record.seq);
    node.listed.remove(request.record.seq);
    settle(node);
  }
}

void Mirror::attach(const Request& request) {
  if (!request.record.collection_id) return;
  if (auto seq = collection_seqs_.find(*request.record.collection_id); seq != collection_seqs_.end()) {
    auto& node = collections_.at(seq->second);
    node.requests.emplace(request.record.seq, &request);
    node.listed.put(request.record.seq, &request.rendered);
    settle(node);
  }
}

void Mirror::put_request(const SavedRequest& request) {
  // Rendered before anything changes, so a failure leaves the mirror as it was.
  std::string rendered = forms_.request ? forms_.request(request) : std::string();
  ++version_;
  auto [entry, added] = requests_.try_emplace(request.seq);
  // The request leaves its old collection before the record changes, so a move between collections
  // takes it out of one and puts it into the other.
  if (!added) detach(entry->second);
  entry->second.record = request;
  entry->second.rendered = std::move(rendered);
  attach(entry->second);
  // The pointer goes into a map node, which stays put until remove_request() erases it.
  listed_requests_.put(request.seq, &entry->second.rendered);
  if (!loading_) listed_requests_.settle();
  if (added) request_seqs_[request.id] = request.seq;
}

void Mirror::remove_request(const std::string& id) {
  auto seq = request_seqs_.find(id);
  if (seq == request_seqs_.end()) return;
  ++version_;
  auto entry = requests_.find(seq->second);
  detach(entry->second);
  // The row leaves the listing before it is erased, because the listing points at its rendered
  // text.
  listed_requests_.remove(entry->first);
  listed_requests_.settle();
  requests_.erase(entry);
  request_seqs_.erase(seq);
}

void Mirror::render_environment(EnvironmentRow& row) {
  // Without listing forms the old text stays, but put() marks the block so that it is rejoined.
  if (keeps_listings_) row.rendered = forms_.environment(row.record);
  listed_environments_.put(row.record.seq, &row.rendered);
}

void Mirror::put_environment(const Environment& environment) {
  std::string rendered = keeps_listings_ ? forms_.environment(environment) : std::string();
  ++version_;
  auto [row, added] = environments_.try_emplace(environment.seq);
  row->second.record = environment;
  row->second.rendered = std::move(rendered);
  listed_environments_.put(environment.seq, &row->second.rendered);
  if (!loading_) listed_environments_.settle();
  if (added) environment_seqs_[environment.id] = environment.seq;
}

void Mirror::remove_environment(const std::string& id) {
  auto seq = environment_seqs_.find(id);
  if (seq == environment_seqs_.end()) return;
  ++version_;
  listed_environments_.remove(seq->second);
  listed_environments_.settle();
  environments_.erase(seq->second);
  environment_seqs_.erase(seq);
}

// Only rows whose flag changes are re-rendered. With A active, activate_only(B) re-renders A and
// B, and no id deactivates them all.
void Mirror::activate_only(const std::optional<std::string>& id) {
  ++version_;
  for (auto& [seq, row] : environments_) {
    const bool active = id && row.record.id == *id;
    if (row.record.is_active == active) continue;
    row.record.is_active = active;
    render_environment(row);
  }
  listed_environments_.settle();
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

std::vector<Environment> Mirror::environments() const {
  std::vector<Environment> list;
  list.reserve(environments_.size());
  for (const auto& [seq, row] : environments_) list.push_back(row.record);
  return list;
}

TextPieces Mirror::collections_listing() const {
  TextPieces pieces;
  // The reserve is an estimate: a collection with several blocks adds more pieces than this.
  pieces.reserve(collections_.size() * 4 + 2);
  pieces.push_back(open_list());
  bool first = true;
  for (const auto& [seq, node] : collections_) {
    if (!first) pieces.push_back(comma());
    first = false;
    append_piece(pieces, node.start);
    node.listed.append_to(pieces);
    append_piece(pieces, node.end);
  }
  pieces.push_back(close_list());
  return pieces;
}

TextPieces Mirror::requests_listing() const {
  TextPieces pieces;
  pieces.push_back(open_list());
  listed_requests_.append_to(pieces);
  pieces.push_back(close_list());
  return pieces;
}

TextPieces Mirror::environments_listing() const {
  TextPieces pieces;
  pieces.push_back(open_list());
  listed_environments_.append_to(pieces);
  pieces.push_back(close_list());
  return pieces;
}

}  // namespace quillon::store
