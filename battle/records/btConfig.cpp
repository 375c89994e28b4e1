/*
 * Turns a packed array of battle constants into cells and serves them by array position. The first
 * cell call goes through verify, which loads the file and then checks the guard ids; later calls
 * find the cells present and go straight to the lookup. install does the conversion for both load
 * and load_from, and each of them puts in an empty vector when a standard exception reaches it.
 * That empty vector counts as loaded, so a failed load is not tried again until reset.
 */
#include "battle/records/btConfig.h"

#include <stdexcept>
#include <string>

#include "data/game_ports.h"
#include "data/value_text.h"
#include "vlib/log_stream.h"
#include "vlib/vxlDeserialize.h"

namespace varune {

namespace {

void log_error(const std::string& message) {
  const std::string line = "battle\\btConfig(-1): error: " + message + "\r\n";
  LOG::logstream() << line << std::flush;
}

std::string element_text(const packed_value_t& element) {
  if (!element.is_view()) return packed_dump(element);
  return element.text().value.str();
}

// The store as the game data sees it.
class config_port_impl_t final : public data::config_port_t {
 public:
  const variant_t* cell(std::int32_t id) override { return config_store().cell(id); }
  void reset() override { config_store().reset(); }
};

// Runs at static initialisation and only registers the port; registration itself reads no file.
[[maybe_unused]] const bool g_registered = [] {
  static config_port_impl_t* port = new config_port_impl_t;  // lives until exit
  data::set_config_port(port);
  return true;
}();

}  // namespace

config_store_t& config_store() {
  static config_store_t store("btConfig", false, false);
  return store;
}

variant_t read_config_value(const packed_value_t& element, std::uint32_t& counter) {
  // Taken before any conversion, so an element that fails still uses up its number and later error
  // lines keep matching the array positions.
  const std::uint32_t number = counter++;
  if (element.is_view()) {
    switch (element.type()) {
      case packed_false: return variant_t::make_bool(false);
      case packed_true: return variant_t::make_bool(true);
      case packed_int: {
        const auto v = element.as_int64();
        if (v.ok) return variant_t::make_int(v.value);
        break;
      }
      case packed_uint: {
        const auto v = element.as_uint64();
        if (v.ok) return variant_t::make_uint(v.value);
        break;
      }
      case packed_real: {
        const auto v = element.as_double();
        if (!v.ok) break;
        // 0.5 comes back unchanged from float and gets a float cell; 0.1 does not and is boxed as
        // a double, so no precision is lost.
        const float narrow = static_cast<float>(v.value);
        if (static_cast<double>(narrow) == v.value) return variant_t::make_float(narrow);
        return variant_t::box(v.value);
      }
      default: break;
    }
  }
  log_error("unknown config type. " + std::to_string(number) + ":" + element_text(element));
  return {};
}

void config_store_t::install(const packed_value_t& root) {
  if (!root.is_array()) throw std::runtime_error("not array");
  auto cells = std::make_unique<std::vector<variant_t>>();
  cells->reserve(root.size());
  std::uint32_t counter = 0;
  for (const packed_value_t& element : *root.array()) {
    // Copied first because read_config_value raises the counter before it can throw: an error in
    // element 7 is reported as 7, not 8.
    const std::uint32_t number = counter;
    try {
      cells->push_back(read_config_value(element, counter));
    } catch (const std::exception& e) {
      throw positioned_error(number, e.what());
    } catch (...) {
      throw positioned_error(number, "unknown.");
    }
  }
  // Put in place only after the whole array is converted, so a throw above leaves the previous
  // cells for the caller to replace.
  cells_ = std::move(cells);
}

void config_store_t::load() {
  try {
    const packed_document_t doc = load_document({name_, lower_keys_, required_});
    install(doc.root);
  } catch (const std::exception& e) {
    log_deserialize_error(e, name_);
    cells_ = std::make_unique<std::vector<variant_t>>();
  }
}

void config_store_t::load_from(const std::uint8_t* data, std::size_t size) {
  try {
    const std::uint8_t* cursor = data;
    install(size ? packed_parse(cursor, data + size, lower_keys_) : packed_value_t());
  } catch (const std::exception& e) {
    log_deserialize_error(e, name_);
    cells_ = std::make_unique<std::vector<variant_t>>();
  }
}

void config_store_t::check_integrity() const {
  for (std::uint32_t n = 0; n < 16; ++n) {
    const std::int32_t id = kConfigGuardIds[n];
    const std::string head = "mismatch config id. #" + std::to_string(id) + " checker" + std::to_string(n);
    // size() is 0 when there are no cells, so this test also guards the dereference below. After a
    // failed load all sixteen ids are logged here.
    if (static_cast<std::size_t>(id) >= size()) {
      log_error(head);
      continue;
    }
    const variant_t& c = (*cells_)[static_cast<std::size_t>(id)];
    const bool integer = c.kind() == variant_t::signed_integer || c.kind() == variant_t::unsigned_integer;
    // The cast compares only the low 32 bits of the cell.
    if (!integer || static_cast<std::uint32_t>(c.as_uint()) != kConfigGuardValue)
      log_error(head + " is " + value_text(c));
  }
}

void config_store_t::verify() {
  if (cells_) return;
  load();
  check_integrity();
}

const variant_t* config_store_t::cell(std::int32_t id) {
  verify();
  // As unsigned, -1 becomes 4294967295 and fails the same test as an id past the end. The pointer
  // returned leads into the vector, so it holds only until reset or another load.
  if (static_cast<std::uint32_t>(id) >= size()) return nullptr;
  return &(*cells_)[static_cast<std::size_t>(id)];
}

}  // namespace varune
