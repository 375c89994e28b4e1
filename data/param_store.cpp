/*
 * Reads named parameters by id from one decoded document. The store indexes the document's
 * top-level tables by the number in their key, and param_table_for, which loads the store on first
 * use, hands out a pointer to one of them together with the string table. The readers look up a
 * key there and return the caller's fallback when it gives no number. These handles own nothing,
 * so they must not be used after set_param_store has replaced the store.
 */
#include "data/param_store.h"

#include <cstdlib>
#include <string>

#include "vlib/vxlFLD.h"

namespace varune::data {

namespace detail_param_store {

std::unique_ptr<param_store_t>& current() {
  static std::unique_ptr<param_store_t> store;
  return store;
}

// Serves ids without parameters, so param_table_for never returns a null table and a key lookup in
// it simply finds nothing.
const dynamic_value_t& empty_table() {
  static const dynamic_value_t table = [] {
    dynamic_value_t t;
    t.kind = dynamic_value_t::kind_t::table;
    return t;
  }();
  return table;
}

bool is_numeric(const dynamic_value_t& v) {
  const unsigned t = v.type();
  return v.is_scalar() && (t == packed_int || t == packed_uint || t == packed_real);
}

double real_of(const param_table_t& table, const dynamic_value_t& v) {
  return value_as_double(v.data, v.end, table.strings).value;
}

std::int32_t int_of(const param_table_t& table, const dynamic_value_t& v) {
  if (!v.is_scalar()) return 0;
  const auto r = value_as_int32(v.data, v.end, table.strings);
  return r.ok ? r.value : 0;
}

// A null table is accepted, so the result of param_subtable can go straight to the readers. Of
// equal keys the first member wins.
const dynamic_value_t* find(const param_table_t& table, std::string_view key) {
  if (!table.table) return nullptr;
  for (const dynamic_member_t& m : table.table->members)
    if (m.first.view() == key) return &m.second;
  return nullptr;
}

// The decimal integer at the start of a key (spaces and a sign allowed).
std::int32_t key_integer(std::string_view key) {
  const std::string text(key);
  return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

double key_real(std::string_view key) {
  const std::string text(key);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace detail_param_store

std::unique_ptr<param_store_t> load_param_store() { return param_store_from_image(load_data_file("btParam")); }

std::unique_ptr<param_store_t> param_store_from_image(sys::LocalBlock image) {
  auto store = std::make_unique<param_store_t>();
  store->image = std::move(image);
  // An empty store is still a store, so param_table_for does not load again at the next call.
  if (!store->image.data() || store->image.size() == 0) return store;
  store->document = decode_dynamic_value(store->image.data(), store->image.data() + store->image.size());
  const dynamic_value_t& root = store->document.root;
  if (!root.is_table()) return store;
  for (const dynamic_member_t& m : root.members) {
    if (!m.second.is_table() || m.second.members.empty()) continue;
    // A key that does not start with a number gives 0 and its table is left out. Of two keys with
    // the same number, such as 7 and 07, emplace keeps the first.
    const std::int32_t id = detail_param_store::key_integer(m.first.view());
    if (id != 0) store->tables.emplace(id, &m.second);
  }
  return store;
}

void set_param_store(std::unique_ptr<param_store_t> store) { detail_param_store::current() = std::move(store); }

param_table_t param_table_for(std::int32_t id) {
  auto& store = detail_param_store::current();
  if (!store) store = load_param_store();
  const auto it = store->tables.find(id);
  if (it == store->tables.end()) return {&detail_param_store::empty_table(), nullptr};
  return {it->second, store->document.strings.get()};
}

double param_real(const param_table_t& table, std::string_view key, double fallback) {
  using namespace detail_param_store;
  const dynamic_value_t* v = find(table, key);
  if (!v) return fallback;
  // The first number in the array counts: a text, 4 and 7 give 4.
  if (v->is_array()) {
    for (const dynamic_value_t& e : v->elements)
      if (is_numeric(e)) return real_of(table, e);
    return fallback;
  }
  return is_numeric(*v) ? real_of(table, *v) : fallback;
}

double param_real_at(const param_table_t& table, std::string_view key, double fallback,
                     const std::function<std::uint32_t()>& index_source) {
  using namespace detail_param_store;
  const dynamic_value_t* v = find(table, key);
  if (!v) return fallback;
  if (!v->is_array()) return is_numeric(*v) ? real_of(table, *v) : fallback;
  // Asked once, and just for an array. An index inside the array searches forward from there,
  // while one past the end looks at the last element alone: 10, a text and 30 give 30 for index 1
  // and for index 9.
  const std::size_t i = index_source();
  const auto& elements = v->elements;
  if (i < elements.size()) {
    for (std::size_t k = i; k < elements.size(); ++k)
      if (is_numeric(elements[k])) return real_of(table, elements[k]);
    return fallback;
  }
  if (!elements.empty() && is_numeric(elements.back())) return real_of(table, elements.back());
  return fallback;
}

weighted_list_t deliverable_candidates(const param_table_t& table, std::uint32_t index, bool split) {
  using namespace detail_param_store;
  weighted_list_t out;
  const dynamic_value_t* list = find(table, "deliverable");
  if (!list || !list->is_array() || list->elements.empty()) return out;
  const auto& elements = list->elements;
  const dynamic_value_t* chosen = nullptr;
  if (index < elements.size()) {
    for (std::size_t k = index; k < elements.size() && !chosen; ++k)
      if (elements[k].is_table()) chosen = &elements[k];
  } else if (elements.back().is_table()) {
    chosen = &elements.back();
  }
  if (!chosen) return out;
  for (const dynamic_member_t& m : chosen->members) {
    // The member's key is the weight, its value the id or ids that carry it.
    double weight = key_real(m.first.view());
    // Written as a negation so that NaN is refused along with 0 and negative weights.
    if (!(weight > 0)) continue;
    if (m.second.is_array()) {
      // A weight of 30 over three ids counts 10 for each with split, total 30, and 30 for each
      // without, total 90.
      if (split && !m.second.elements.empty()) weight /= static_cast<double>(m.second.elements.size());
      for (const dynamic_value_t& e : m.second.elements)
        if (const std::int32_t id = int_of(table, e)) {
          out.candidates.push_back({weight, id});
          out.total += weight;
        }
    } else if (const std::int32_t id = int_of(table, m.second)) {
      out.candidates.push_back({weight, id});
      out.total += weight;
    }
  }
  return out;
}

deliverable_units_t deliverable_units(const param_table_t& table, std::uint32_t index) {
  deliverable_units_t out;
  // The total is summed anew, because ids without a unit row drop out and must not count in it.
  for (const weighted_candidate_t& c : deliverable_candidates(table, index, false).candidates)
    if (const info::unitinf_t* row = info::unit_table().find(c.id)) {
      out.units.emplace_back(c.weight, row);
      out.total += c.weight;
    }
  return out;
}

std::size_t deliverable_count(const param_table_t& table) {
  const dynamic_value_t* list = detail_param_store::find(table, "deliverable");
  return list && list->is_array() ? list->elements.size() : 0;
}

param_table_t param_subtable(const param_table_t& table, std::string_view key) {
  const dynamic_value_t* v = detail_param_store::find(table, key);
  return {v && v->is_table() ? v : nullptr, table.strings};
}

}  // namespace varune::data
