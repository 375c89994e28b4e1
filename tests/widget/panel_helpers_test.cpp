// The panels' small helpers: the font text maker and forgetting an entry of
// a weak list.
#include "widget/panel_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace VARUNE_TEST_NS {

TEST(PanelHelpers, FontTextAndWeakListEntries) {
  const std::shared_ptr<varune::widget::font_text_t> text = varune::widget::make_font_text(18, 0xFF00FFFFu);
  EXPECT_EQ(text->size, 18u);
  EXPECT_EQ(text->color(), 0xFF00FFFFu);
  EXPECT_EQ(text->alpha(), 1.0);

  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  std::vector<std::weak_ptr<int>> list{a, b, a};
  {
    auto gone = std::make_shared<int>(3);
    list.push_back(gone);
  }
  varune::widget::forget_in_weak_list(list, a.get());
  ASSERT_EQ(list.size(), 4u) << "entries are emptied, not removed";
  EXPECT_TRUE(list[0].expired());
  EXPECT_EQ(list[1].lock(), b);
  EXPECT_TRUE(list[2].expired());
  EXPECT_EQ(a.use_count(), 1);
}

}  // namespace VARUNE_TEST_NS
