// The bottom bar's arrangement: one row when the groups fit (the status
// shrinking to its compact width first), two rows otherwise; the action
// group never shrinks.

#include <gtest/gtest.h>

#include <limits>

#include "ui/library/state/底栏自适应布局.h"

namespace velmora {
namespace {

using L = 底栏自适应布局;

// Composition 300 x 60 (height 40 when wider than 400), status 200 x 16,
// actions 180 x 28: E = 696, F = 526.
std::vector<L::子项> children() {
    return {{300, 60, [](double w) { return w > 400 ? 40.0 : 60.0; }}, {200, 16, {}}, {180, 28, {}}};
}

TEST(BottomBarLayout, MeasuresOneOrTwoRows) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> proposal;
        bool oneRow;
        double left, status, total, height;
    } cases[] = {
        {std::nullopt, true, 300, 200, 696, 60},  // ideal widths
        {inf, true, 300, 200, 696, 60},
        {696, true, 300, 200, 696, 60},            // exactly E: full status
        {695, true, 469, 30, 695, 40},             // below E: compact status, composition takes the rest
        {526, true, 300, 30, 526, 60},             // exactly F
        {525, false, 525, 200, 525, 40 + 4 + 28},  // one below F: two rows
        {300, false, 300, 112, 300, 60 + 4 + 28},  // status gets W - w2 - hs
        {150, false, 150, 0, 150, 60 + 4 + 28},    // narrower than the actions
        {-20, false, 0, 0, 0, 60 + 4 + 28},        // negative counts as 0
    };
    const L layout;
    for (const auto& c : cases) {
        const auto m = layout.测量(c.proposal, children());
        ASSERT_TRUE(m);
        const double p = c.proposal.value_or(-1);
        EXPECT_EQ(m->单行, c.oneRow) << p;
        EXPECT_DOUBLE_EQ(m->左宽, c.left) << p;
        EXPECT_DOUBLE_EQ(m->状态宽, c.status) << p;
        EXPECT_DOUBLE_EQ(m->右宽, 180) << p;
        EXPECT_DOUBLE_EQ(m->总宽, c.total) << p;
        EXPECT_DOUBLE_EQ(m->总高, c.height) << p;
    }
}

TEST(BottomBarLayout, PlacesActionsFlushRightAndCentresRows) {
    const L layout;
    const auto one = layout.放置({10, 5, 800, 0}, children());
    ASSERT_TRUE(one);
    EXPECT_EQ((*one)[2], (L::矩形{810 - 180, 5 + (40 - 28) / 2.0, 180, 28}));
    EXPECT_EQ((*one)[1], (L::矩形{810 - 180 - 8 - 200, 5 + 12, 200, 16}));
    EXPECT_EQ((*one)[0], (L::矩形{10, 5, 800 - 200 - 180 - 16, 40}));

    const auto two = layout.放置({0, 0, 400, 0}, children());
    ASSERT_TRUE(two);
    EXPECT_EQ((*two)[0], (L::矩形{0, 0, 400, 60}));
    EXPECT_EQ((*two)[2], (L::矩形{220, 64, 180, 28}));
    EXPECT_EQ((*two)[1], (L::矩形{220 - 8 - 200, 64 + 6, 200, 16}));

    const auto beyond = layout.放置({0, 0, 100, 0}, children());  // actions keep their size past the edge
    EXPECT_EQ((*beyond)[2].x, -80);

    EXPECT_FALSE(layout.测量(500, {{1, 1, {}}, {1, 1, {}}}));
    EXPECT_FALSE(layout.放置({0, 0, 500, 0}, {{1, 1, {}}, {1, 1, {}}, {1, 1, {}}, {1, 1, {}}}));
}

}  // namespace
}  // namespace velmora
