// The wire forms of the answers, written from stored records.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/json_answer.hpp"
#include "api/json_writer.hpp"
#include "store/records.hpp"

namespace quillon::api {

void write_request(JsonWriter& out, const store::SavedRequest& request);
// A request's RequestDto text, which the store keeps with the request for listings.
std::string render_request(const store::SavedRequest& request);
// The stored rendering when there is one, else the request written afresh.
void write_listed_request(JsonWriter& out, const store::SavedRequest& request, std::string_view rendered);
void write_collection(JsonWriter& out, const store::Collection& collection);
// A collection in two halves around its requests, for writing while the store streams them.
void write_collection_start(JsonWriter& out, const store::Collection& collection);
void write_collection_end(JsonWriter& out, const store::Collection& collection);
void write_environment(JsonWriter& out, const store::Environment& environment);
// Bodies appear only when the entry was read with them; they are written a
// piece at a time, from memory or from their files. False: the client cannot
// be written to.
bool write_history_entry(JsonAnswer& out, const store::HistoryEntry& entry);

}  // namespace quillon::api
