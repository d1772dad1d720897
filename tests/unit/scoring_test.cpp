/*
 * Checks the scoring rules one function at a time: the counter's first value from a random draw,
 * its wrap-around, its parity choosing the target, reaction-time ticks and their text, the
 * guess-target-mark triplet, and the running tally whose box texts change trial by trial. The
 * tally tests feed `addTrial` a guess, a target letter and a reaction time, then read every box
 * text back.
 */
#include "trial/scoring.h"

#include <gtest/gtest.h>

using namespace esp::trial;

namespace {

TEST(Counter, StartsFromTheDraw) {
    // A draw of exactly zero still gives counter 0.
    EXPECT_EQ(initialCounter(0.0f), 0);
    EXPECT_EQ(initialCounter(0.5f), 0); // only above one half
    // Just above one half the counter starts at 1, the same as for the largest float below one on
    // the next line.
    EXPECT_EQ(initialCounter(0.50001f), 1);
    EXPECT_EQ(initialCounter(0.99999994f), 1);
}

TEST(Counter, WrapsAfterHighestValue) {
    EXPECT_EQ(nextCounter(0), 1);
    EXPECT_EQ(nextCounter(32764), 32765);
    // The highest value reached is 32765, so the sequence 0…32765 holds as many even counters as
    // odd ones.
    EXPECT_EQ(nextCounter(32765), 0); // never 32766
}

// Even counters give the "o" target and odd ones "x", including at both ends of the counter's
// range.
TEST(Counter, ParityDecidesTheTarget) {
    const std::pair<qint16, const char*> cases[] = {{0, "o"}, {1, "x"},     {2, "o"},
                                                    {3, "x"}, {32764, "o"}, {32765, "x"}};
    for (auto [counter, target] : cases)
        EXPECT_EQ(targetForCounter(counter).toStdString(), target) << counter;
}

TEST(ReactionTime, EmptyWhileCounterBelowTwo) {
    // Two ticks from zero, so the time is not zero: only the counter decides whether the text is
    // empty.
    const float time = tickReactionTime(tickReactionTime(0));
    EXPECT_EQ(reactionTimeText(time, 0), "");
    EXPECT_EQ(reactionTimeText(time, 1), "");
    // From counter 2 onwards the text is the time written out in full, not rounded to two places.
    EXPECT_EQ(reactionTimeText(time, 2), "0.0500000014901161");
}

TEST(ReactionTime, EachTickAddsExactlyOneTwentieth) {
    float time = 0;
    for (int i = 0; i < 20; ++i)
        time = tickReactionTime(time);
    // `EXPECT_FLOAT_EQ` allows a few units in the last place, so twenty float additions need only
    // land next to 1.0, not on it.
    EXPECT_FLOAT_EQ(time, 1.0f);
}

// Each triplet is the guess letter, then the target letter, then ○ when they match and × when they
// differ.
TEST(Record, TripletAndMark) {
    EXPECT_EQ(recordTriplet("o", "o"), "oo○");
    EXPECT_EQ(recordTriplet("o", "x"), "ox×");
    EXPECT_EQ(recordTriplet("x", "x"), "xx○");
    EXPECT_EQ(recordTriplet("x", "o"), "xo×");
    EXPECT_EQ(markFor("", ""), "○"); // unset letters compare equal
}

TEST(Tally, EmptyUntilTheFirstTrial) {
    const TrialTally tally;
    EXPECT_EQ(tally.trialCountText(), "");
    EXPECT_EQ(tally.totalHitsText(), "");
    EXPECT_EQ(tally.crossHitsText(), "");
    EXPECT_EQ(tally.circleHitsText(), "");
    EXPECT_EQ(tally.hitTimeText(), "");
    EXPECT_EQ(tally.missTimeText(), "");
    // Before any trial both provisional counts already read "1": each reads one more than its
    // button's hits so far.
    EXPECT_EQ(tally.provisionalCrossHitsText(), "1");
    EXPECT_EQ(tally.provisionalCircleHitsText(), "1");
}

// A session step by step: what every box shows after each trial.
TEST(Tally, BoxTextsAfterEachTrial) {
    struct Step {
        Response guess;
        const char* target;
        float reaction;
        const char *trials, *total, *cross, *circle, *hitTime, *missTime, *provisionalCross;
    };
    // Worked averages: hit times 0.4 and 0.3 give 0.35, then 0.5 gives (0.4+0.3+0.5)/3 = 0.4. Miss
    // times 0.65 and 0.25 give 0.45. The × provisional count goes from "1" to "2" after the × hit.
    const Step steps[] = {
        // A first miss: the totals show 0, the ○ count stays empty until a ○ hit.
        {Response::Circle, "x", 0.65f, "1", "0", "0", "", "", "0.65", "1"},
        {Response::Cross, "x", 0.4f, "2", "1", "1", "", "0.4", "0.65", "2"},
        // The first ○ target: from now on the × button shows no provisional count.
        {Response::Circle, "o", 0.3f, "3", "2", "1", "1", "0.35", "0.65", nullptr},
        {Response::Cross, "o", 0.25f, "4", "2", "1", "1", "0.35", "0.45", nullptr},
        {Response::Cross, "x", 0.5f, "5", "3", "2", "1", "0.4", "0.45", nullptr},
    };
    TrialTally tally;
    for (const Step& s : steps) {
        tally.addTrial(s.guess, QString::fromLatin1(s.target), s.reaction);
        SCOPED_TRACE(s.trials);
        EXPECT_EQ(tally.trialCountText(), s.trials);
        EXPECT_EQ(tally.totalHitsText(), s.total);
        EXPECT_EQ(tally.crossHitsText(), s.cross);
        EXPECT_EQ(tally.circleHitsText(), s.circle);
        EXPECT_EQ(tally.hitTimeText(), s.hitTime);
        EXPECT_EQ(tally.missTimeText(), s.missTime);
        // A null expectation means the provisional × count must be absent, not an empty string.
        if (s.provisionalCross)
            EXPECT_EQ(tally.provisionalCrossHitsText(), s.provisionalCross);
        else
            EXPECT_FALSE(tally.provisionalCrossHitsText().has_value());
    }
    EXPECT_EQ(tally.trials(), 5);
    // `hits()` is a float, counting the three matches of the five trials.
    EXPECT_EQ(tally.hits(), 3.0f);
    // One ○ hit, plus one, gives "2".
    EXPECT_EQ(tally.provisionalCircleHitsText(), "2");
}

// The averages are kept in single precision: thirteen nominal ticks average to 0.6500001, as
// results files have always shown, not to the 0.65 a double would give.
TEST(Tally, AveragesKeepSinglePrecisionDigits) {
    float time = 0;
    for (int i = 0; i < 13; ++i)
        time = tickReactionTime(time);
    TrialTally tally;
    // One hit and one miss at the same time, so each average is that single time in its own
    // single-precision digits.
    tally.addTrial(Response::Circle, "o", time);
    tally.addTrial(Response::Circle, "x", time);
    EXPECT_EQ(tally.hitTimeText(), "0.6500001");
    EXPECT_EQ(tally.missTimeText(), "0.6500001");
}

TEST(Tally, GuessLetters) {
    EXPECT_EQ(guessLetter(Response::Circle), "o");
    EXPECT_EQ(guessLetter(Response::Cross), "x");
    // No response gives no letter.
    EXPECT_EQ(guessLetter(Response::None), "");
}

} // namespace
