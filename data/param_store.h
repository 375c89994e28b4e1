#pragma once
// The parameter store: free-form parameters per id from the document
// "data\btParam" (a table keyed by the decimal texts of ids whose values
// are tables of named parameters), loaded on first use, and its readers.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "data/drop_tables.h"
#include "sys/local_alloc.h"
#include "vlib/vxlDeserialize.h"

namespace varune::data {

struct param_store_t {
  sys::LocalBlock image;
  dynamic_document_t document;
  std::map<std::int32_t, const dynamic_value_t*> tables;
};

// The parameters of one id (a table value of the store or the shared empty
// table) and the string table its texts refer to.
struct param_table_t {
  const dynamic_value_t* table = nullptr;
  const packed_string_table_t* strings = nullptr;

  const dynamic_value_t* operator->() const { return table; }
};

std::unique_ptr<param_store_t> load_param_store();
// A store over the bytes of a "btParam" file (empty bytes: an empty store).
std::unique_ptr<param_store_t> param_store_from_image(sys::LocalBlock image);
// Replaces the program-wide store (null: the next use reads the file again).
void set_param_store(std::unique_ptr<param_store_t> store);
param_table_t param_table_for(std::int32_t id);

double param_real(const param_table_t& table, std::string_view key, double fallback);
// The index source must not be empty (std::bad_function_call).
double param_real_at(const param_table_t& table, std::string_view key, double fallback,
                     const std::function<std::uint32_t()>& index_source);
weighted_list_t deliverable_candidates(const param_table_t& table, std::uint32_t index, bool split);

struct deliverable_units_t {
  std::vector<std::pair<double, const info::unitinf_t*>> units;
  double total = 0;
};
deliverable_units_t deliverable_units(const param_table_t& table, std::uint32_t index);
// The number of elements of the "deliverable" array (0 when it is absent or
// not an array).
std::size_t deliverable_count(const param_table_t& table);
// The table value of a key (its table null when the key is absent or its
// value is no table).
param_table_t param_subtable(const param_table_t& table, std::string_view key);

}  // namespace varune::data
