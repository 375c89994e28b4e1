#pragma once
// Small helpers of the information panels: a font text made in one shared
// allocation, and forgetting an object in a list of weak references.
#include <cstdint>
#include <memory>
#include <vector>

#include "widget/font_text.h"

namespace varune::widget {

// A font text of that size and colour at (0, 0), fully opaque.
inline std::shared_ptr<font_text_t> make_font_text(std::uint32_t size, std::uint32_t colour) {
  return std::make_shared<font_text_t>(size, D3DXVECTOR2{0.0f, 0.0f}, colour, 1.0);
}

// Empties (without removing) every entry that still refers to `object`;
// entries of other objects and expired ones stay as they are.
template <class T, class U>
void forget_in_weak_list(std::vector<std::weak_ptr<T>>& list, const U* object) {
  for (std::weak_ptr<T>& entry : list) {
    const std::shared_ptr<T> held = entry.lock();
    if (held && static_cast<const void*>(held.get()) == static_cast<const void*>(object)) entry.reset();
  }
}

}  // namespace varune::widget
