#include "trial/scoring.h"

#include <gtest/gtest.h>

using namespace esp::trial;

namespace {

TEST(Counter, StartsFromTheDraw) {
    EXPECT_EQ(initialCounter(0.0f), 0);
    EXPECT_EQ(initialCounter(0.5f), 0); // only above one half
    EXPECT_EQ(initialCounter(0.50001f), 1);
    EXPECT_EQ(initialCounter(0.99999994f), 1);
}

TEST(Counter, WrapsAfterHighestValue) {
    EXPECT_EQ(nextCounter(0), 1);
    EXPECT_EQ(nextCounter(32764), 32765);
    EXPECT_EQ(nextCounter(32765), 0); // never 32766
}

TEST(Counter, ParityDecidesTheTarget) {
    const std::pair<qint16, const char*> cases[] = {{0, "o"}, {1, "x"},     {2, "o"},
                                                    {3, "x"}, {32764, "o"}, {32765, "x"}};
    for (auto [counter, target] : cases)
        EXPECT_EQ(targetForCounter(counter).toStdString(), target) << counter;
}

TEST(ReactionTime, EmptyWhileCounterBelowTwo) {
    const float time = tickReactionTime(tickReactionTime(0));
    EXPECT_EQ(reactionTimeText(time, 0), "");
    EXPECT_EQ(reactionTimeText(time, 1), "");
    EXPECT_EQ(reactionTimeText(time, 2), "0.0500000014901161");
}

TEST(ReactionTime, EachTickAddsExactlyOneTwentieth) {
    float time = 0;
    for (int i = 0; i < 20; ++i)
        time = tickReactionTime(time);
    EXPECT_FLOAT_EQ(time, 1.0f);
}

TEST(Record, TripletAndMark) {
    EXPECT_EQ(recordTriplet("o", "o"), "oo○");
    EXPECT_EQ(recordTriplet("o", "x"), "ox×");
    EXPECT_EQ(recordTriplet("x", "x"), "xx○");
    EXPECT_EQ(recordTriplet("x", "o"), "xo×");
    EXPECT_EQ(markFor("", ""), "○"); // unset letters compare equal
}

} // namespace
