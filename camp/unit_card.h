#pragma once
// The unit card of the description balloon: a companion's name, youkon
// total, youriki points, levels and experience, four battle values,
// resistances, innate marks and skills. Menus that preview a change (levels
// to gain, youkon to distribute, a rank to raise) show the same card with
// the changed values marked by an arrow and a colour. While the build-up
// list is open (a live marker in buildup_markers) the card shows the level
// the build-up experience reaches.
//
// The card changes the companion's saved record only while it is built and
// puts it back on every way out. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varune::camp {

class balloon_viewer_t;

struct youkon_preview_t {
  // Added to the companion's four youkon values; none: no change.
  const std::int32_t* changes = nullptr;
  // The stat (1-3) whose last step colours the values; else none.
  std::int32_t stat = 4;
  std::int32_t step = 0;
  // The companion's own youkon values count as zero.
  bool replace_own = false;
};

struct rank_preview_t {
  std::int32_t gain = 0;
  bool active = false;
};

struct unit_card_options_t {
  std::int32_t level_gain = 0;
  bool level_preview = false;
  const std::pair<std::int32_t, std::int32_t>* shortcut_key = nullptr;
  bool with_figure = true;
  youkon_preview_t youkon;
  rank_preview_t rank;
  // The underlined value: 1 the level, 2 the youkon total, 3 the youriki points.
  std::int32_t card_kind = 0;
};

// The build-up list's markers (newest last); a live marker holding true
// switches the card to build-up mode.
std::vector<std::weak_ptr<bool>>& buildup_markers();

// The card of the companion (build-up mode decided here).
std::shared_ptr<const void> describe_unit(balloon_viewer_t& balloon, std::int32_t id,
                                          const unit_card_options_t& options);
// The card with the level shown as stored (-2: the record's).
std::shared_ptr<const void> build_unit_card(balloon_viewer_t& balloon, std::int32_t level_before, std::int32_t id,
                                            const unit_card_options_t& options);

// What the menus call.
std::shared_ptr<const void> show_unit_card(balloon_viewer_t& balloon, std::int32_t id, std::int32_t card_kind);
std::shared_ptr<const void> show_unit_card_plain(balloon_viewer_t& balloon, std::int32_t id);
std::shared_ptr<const void> show_unit_card_shortcut(balloon_viewer_t& balloon, std::int32_t id,
                                                    const std::pair<std::int32_t, std::int32_t>& key);
std::shared_ptr<const void> show_unit_card_level_gain(balloon_viewer_t& balloon, std::int32_t id,
                                                      std::int32_t gain, std::int32_t card_kind);
std::shared_ptr<const void> show_unit_card_rank_gain(balloon_viewer_t& balloon, std::int32_t id, std::int32_t gain,
                                                     std::int32_t card_kind);
std::shared_ptr<const void> show_unit_card_youkon_change(balloon_viewer_t& balloon, std::int32_t id,
                                                         const std::int32_t* changes, std::int32_t stat,
                                                         std::int32_t step);
std::shared_ptr<const void> show_unit_card_youkon_values(balloon_viewer_t& balloon, std::int32_t id,
                                                         const std::int32_t* values, std::int32_t card_kind);

// The text id of a resistance grade (250-255) for the strongest gain and
// the strongest loss of a condition.
std::int32_t resistance_grade(float positive, float negative);

// The texts the card looks up (group, id, list index; 0 the single text);
// tests replace it. Answers the seam it replaced.
using card_text_t = std::function<std::string(std::int32_t, std::int32_t, std::int32_t)>;
card_text_t set_card_text_seam(card_text_t seam);

}  // namespace varune::camp
