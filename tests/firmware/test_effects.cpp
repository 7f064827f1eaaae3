// The slideshow's transition effects, called one by one on the emulated board with an old
// picture in the frame buffer and a new photo in SDRAM: the picture after every step (taken
// when the effect starts its wait), the wait of every step, the final picture, the random
// effects' drawing order, and that nothing is read or written outside the photo and the
// frame buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "test_show_common.h"

namespace show_test {
namespace {

constexpr std::uint32_t PHOTO = 0x0C400000;  // the new photo, well away from the image

struct Step {
    double time;
    std::uint32_t delayArgument;
    Picture frame;
};

// A board with the drivers up, an old picture on screen and a new photo in SDRAM; records
// every step of an effect.
class Effects : public testing::Test {
protected:
    Effects() : oldPicture_(noisePicture(1)), photo_(noisePicture(2)) {}

    void SetUp() override {
        emu::harness::startAfter("drivers-up", fw_, bringUpDrivers);
        fw_.writeBytes(PHOTO, photo_);
        lcdBuffer_ = fw_.symbol("lcd_buffer");
        delayAddress_ = fw_.symbol("delay");
        fw_.onEntry("sw_delay_ms", [this] {
            steps_.push_back({fw_.seconds(), fw_.reg(0), frameBuffer(fw_)});
            if (skipWaits_) fw_.setReg(0, 0);
        });
    }

    void setDelay(std::uint8_t ms) { fw_.write8(delayAddress_, ms); }

    // Runs one effect from the old picture; returns its steps.
    std::vector<Step> run(const std::string& effect, std::uint32_t sense) {
        fw_.writeBytes(lcdBuffer_, oldPicture_);
        steps_.clear();
        fw_.call(effect, {PHOTO, sense}, 60.0);
        return steps_;
    }

    // P where `fromPhoto` holds, the old picture elsewhere.
    Picture mix(const std::function<bool(int row, int column)>& fromPhoto) const {
        Picture result(PICTURE_SIZE);
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLS; ++column) {
                result[static_cast<std::size_t>(row * COLS + column)] =
                    fromPhoto(row, column) ? at(photo_, row, column) : at(oldPicture_, row, column);
            }
        }
        return result;
    }

    // A picture whose unit u (row for UP and DOWN, byte column otherwise) is unit
    // pick(u).second of picture pick(u).first (true: the photo).
    Picture units(bool rows, const std::function<std::pair<bool, int>(int unit)>& pick) const {
        Picture result(PICTURE_SIZE);
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLS; ++column) {
                const auto [fromPhoto, source] = pick(rows ? row : column);
                const Picture& picture = fromPhoto ? photo_ : oldPicture_;
                result[static_cast<std::size_t>(row * COLS + column)] =
                    rows ? at(picture, source, column) : at(picture, row, source);
            }
        }
        return result;
    }

    Firmware fw_;
    Picture oldPicture_;
    Picture photo_;
    std::uint32_t lcdBuffer_ = 0;
    std::uint32_t delayAddress_ = 0;
    bool skipWaits_ = true;  // the waits' arguments are recorded, their time is not spent
    std::vector<Step> steps_;
};

// --- The primitives the effects are built of
// ------------------------------------------------------

TEST_F(Effects, ShiftsMoveTheirRectangleOneUnitAndKeepTheTrailingEdge) {
    struct Case {
        const char* what;
        std::array<std::uint32_t, 5> args;  // sense, colOrig, colDest, rowOrig, rowDest
        // The old byte that (row, column) shows afterwards.
        std::pair<int, int> (*source)(int row, int column);
    };
    const Case cases[] = {
        {"LEFT over the whole screen",
         {LEFT, 0, 159, 0, 239},
         [](int row, int column) {
             return std::pair{row, column < 159 ? column + 1 : 159};
         }},
        {"DOWN over the whole screen",
         {DOWN, 0, 0, 0, 239},
         [](int row, int column) {
             return std::pair{row > 0 ? row - 1 : 0, column};
         }},
        {"RIGHT inside bytes 10..20 of rows 5..7",
         {RIGHT, 10, 20, 5, 7},
         [](int row, int column) {
             const bool moved = row >= 5 && row <= 7 && column >= 11 && column <= 20;
             return std::pair{row, moved ? column - 1 : column};
         }},
        {"UP inside rows 100..110",
         {UP, 0, 0, 100, 110},
         [](int row, int column) {
             return std::pair{row >= 100 && row < 110 ? row + 1 : row, column};
         }},
        {"UP with a zero count",
         {UP, 0, 0, 239, 239},
         [](int row, int column) {
             return std::pair{row, column};
         }},
        {"RIGHT with a zero count",
         {RIGHT, 0, 0, 0, 239},
         [](int row, int column) {
             return std::pair{row, column};
         }},
        {"no direction",
         {NO_APPLY, 0, 159, 0, 239},
         [](int row, int column) {
             return std::pair{row, column};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fw_.writeBytes(lcdBuffer_, oldPicture_);
        call5(fw_, "lcd_shift", c.args);
        Picture expected(PICTURE_SIZE);
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLS; ++column) {
                const auto [fromRow, fromColumn] = c.source(row, column);
                expected[static_cast<std::size_t>(row * COLS + column)] =
                    at(oldPicture_, fromRow, fromColumn);
            }
        }
        EXPECT_EQ(firstDifference(frameBuffer(fw_), expected), "");
    }
}

TEST_F(Effects, CopiesPutTheirPartAndEmptyRangesCopyNothing) {
    fw_.writeBytes(lcdBuffer_, oldPicture_);
    fw_.call("lcd_putPartRow", {10, 5, 4, PHOTO});
    fw_.call("lcd_putPartColumn", {7, 30, 29, PHOTO});
    EXPECT_EQ(firstDifference(frameBuffer(fw_), oldPicture_), "");

    // The photo's rightmost byte column at the left edge.
    fw_.call("lcd_putColumn", {0, PHOTO, 159});
    Picture expected = oldPicture_;
    for (int row = 0; row < ROWS; ++row)
        expected[static_cast<std::size_t>(row * COLS)] = at(photo_, row, 159);
    EXPECT_EQ(firstDifference(frameBuffer(fw_), expected), "");

    fw_.call("lcd_putPartRow", {10, 5, 9, PHOTO});
    fw_.call("lcd_putPartColumn", {100, 200, 239, PHOTO});
    for (int column = 5; column <= 9; ++column)
        expected[static_cast<std::size_t>(10 * COLS + column)] = at(photo_, 10, column);
    for (int row = 200; row <= 239; ++row)
        expected[static_cast<std::size_t>(row * COLS + 100)] = at(photo_, row, 100);
    EXPECT_EQ(firstDifference(frameBuffer(fw_), expected), "");
}

TEST_F(Effects, TestReturnsOnAMatchAndStopsWithAnEOnTheDisplayOtherwise) {
    fw_.call("lcd_putPhoto", {PHOTO});
    EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    fw_.call("test", {PHOTO}, 1.0);
    EXPECT_EQ(fw_.call("segs_status"), 0xFFu) << "display still dark";

    fw_.write8(lcdBuffer_ + 239 * COLS + 159, static_cast<std::uint8_t>(~photo_.back()));
    EXPECT_THROW(fw_.call("test", {PHOTO}, 0.5), emu::harness::HarnessError);
    EXPECT_EQ(fw_.call("segs_status"), 0xEu);
}

// --- Directional effects: the picture after step k (1-based) ----------------------------------

struct Directional {
    const char* effect;
    // Unit u of the screen after step k of n, for a sense towards the low edge (LEFT, UP)
    // or towards the high edge (RIGHT, DOWN): photo unit or old unit, and which.
    std::pair<bool, int> (*towardsLow)(int u, int k, int n);
    std::pair<bool, int> (*towardsHigh)(int u, int k, int n);
};

const Directional DIRECTIONAL[] = {
    // Cover: the photo slides in over the still old picture.
    {"efectoCobertura",
     [](int u, int k, int n) {
         return u >= n - k ? std::pair{true, u - (n - k)} : std::pair{false, u};
     },
     [](int u, int k, int n) {
         return u < k ? std::pair{true, u + n - k} : std::pair{false, u};
     }},
    // Push: everything moves one unit per step.
    {"efectoEmpuje",
     [](int u, int k, int n) {
         return u < n - k ? std::pair{false, u + k} : std::pair{true, u - (n - k)};
     },
     [](int u, int k, int n) {
         return u < k ? std::pair{true, u + n - k} : std::pair{false, u - k};
     }},
    // Wipe: the photo is copied in place, from the left edge for LEFT, from the bottom for UP.
    {"efectoBarrido",
     [](int u, int k, int n) {
         return std::pair{n == COLS ? u < k : u >= n - k, u};
     },
     [](int u, int k, int n) {
         return std::pair{n == COLS ? u >= n - k : u < k, u};
     }},
    // Reveal: the old picture slides out and uncovers the still photo.
    {"efectoRevelado",
     [](int u, int k, int n) {
         return u >= n - k ? std::pair{true, u} : std::pair{false, u + k};
     },
     [](int u, int k, int) {
         return u < k ? std::pair{true, u} : std::pair{false, u - k};
     }},
};

class DirectionalEffect : public Effects, public testing::WithParamInterface<Directional> {};

TEST_P(DirectionalEffect, EveryStepOfEverySenseMovesOneUnitAndEndsOnThePhoto) {
    const Directional& effect = GetParam();
    setDelay(6);
    for (std::uint32_t sense : {LEFT, RIGHT, UP, DOWN}) {
        SCOPED_TRACE("sense " + std::to_string(sense));
        const bool rows = sense == UP || sense == DOWN;
        const int n = rows ? ROWS : COLS;
        const auto steps = run(effect.effect, sense);
        ASSERT_EQ(steps.size(), static_cast<std::size_t>(n));
        for (int k = 1; k <= n; ++k) {
            const auto expected = units(rows, [&](int u) {
                return sense == LEFT || sense == UP ? effect.towardsLow(u, k, n)
                                                    : effect.towardsHigh(u, k, n);
            });
            ASSERT_EQ(firstDifference(steps[static_cast<std::size_t>(k - 1)].frame, expected), "")
                << "after step " << k;
            ASSERT_EQ(steps[static_cast<std::size_t>(k - 1)].delayArgument, 6u) << "step " << k;
        }
        EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    }
    SCOPED_TRACE("NO_APPLY");
    EXPECT_TRUE(run(effect.effect, NO_APPLY).empty());
    EXPECT_EQ(firstDifference(frameBuffer(fw_), oldPicture_), "");
}

std::string directionalName(const testing::TestParamInfo<Directional>& param) {
    return param.param.effect;
}
INSTANTIATE_TEST_SUITE_P(Effects, DirectionalEffect, testing::ValuesIn(DIRECTIONAL),
                         directionalName);

// The first-step cases spelled out, independent of the models above.
TEST_F(Effects, FirstStepsShowTheEdgesTheDirectionsName) {
    // Cover RIGHT: photo column 159 in screen column 0, then 158 and 159 in 0 and 1.
    auto steps = run("efectoCobertura", RIGHT);
    for (int row = 0; row < ROWS; ++row) {
        ASSERT_EQ(at(steps[0].frame, row, 0), at(photo_, row, 159));
        ASSERT_EQ(at(steps[0].frame, row, 1), at(oldPicture_, row, 1));
        ASSERT_EQ(at(steps[1].frame, row, 0), at(photo_, row, 158));
        ASSERT_EQ(at(steps[1].frame, row, 1), at(photo_, row, 159));
        ASSERT_EQ(at(steps[1].frame, row, 2), at(oldPicture_, row, 2));
    }
    // Push DOWN: photo row 239 in row 0, the old rows 0..238 in rows 1..239.
    steps = run("efectoEmpuje", DOWN);
    for (int column = 0; column < COLS; ++column) {
        ASSERT_EQ(at(steps[0].frame, 0, column), at(photo_, 239, column));
        for (int row = 1; row < ROWS; ++row) {
            ASSERT_EQ(at(steps[0].frame, row, column), at(oldPicture_, row - 1, column));
        }
    }
    // Reveal DOWN: photo row 0 in row 0, the old rows 0..238 in rows 1..239.
    steps = run("efectoRevelado", DOWN);
    for (int column = 0; column < COLS; ++column) {
        ASSERT_EQ(at(steps[0].frame, 0, column), at(photo_, 0, column));
        for (int row = 1; row < ROWS; ++row) {
            ASSERT_EQ(at(steps[0].frame, row, column), at(oldPicture_, row - 1, column));
        }
    }
    // Wipe LEFT changes only byte column 0 first; wipe UP only row 239.
    steps = run("efectoBarrido", LEFT);
    EXPECT_EQ(firstDifference(steps[0].frame, mix([](int, int column) { return column == 0; })),
              "");
    steps = run("efectoBarrido", UP);
    EXPECT_EQ(firstDifference(steps[0].frame, mix([](int row, int) { return row == 239; })), "");
}

// --- Pattern effects with fixed geometry ---------------------------------------------------------

struct Pattern {
    const char* effect;
    // Whether (row, column) shows the photo after step k, splitting by rows or by columns.
    bool (*shown)(int row, int column, int k, bool rows);
    int (*stepCount)(bool rows);
    bool looksAtSense;  // false: the same drawing for every sense
};

const Pattern PATTERNS[] = {
    {"efectoDivisionSaliente",
     [](int row, int column, int k, bool rows) {
         return rows ? row >= 120 - k && row <= 119 + k : column >= 80 - k && column <= 79 + k;
     },
     [](bool rows) { return rows ? 120 : 80; }, true},
    {"efectoDivisionEntrante",
     [](int row, int column, int k, bool rows) {
         return rows ? row < k || row >= 240 - k : column < k || column >= 160 - k;
     },
     [](bool rows) { return rows ? 120 : 80; }, true},
    {"efectoCuadradoEntrante",
     [](int row, int column, int k, bool) {
         return column < k || column >= 160 - k || row < k || row >= 240 - k;
     },
     [](bool) { return 80; }, false},
    {"efectoCuadradoSaliente",
     [](int row, int column, int k, bool) {
         return row >= 120 - k && row <= 119 + k && column >= 80 - k && column <= 79 + k;
     },
     [](bool) { return 120; }, false},
    {"efectoCruz",
     [](int row, int column, int k, bool) {
         return (column >= 80 - k && column <= 79 + k) || (row >= 120 - k && row <= 119 + k);
     },
     [](bool) { return 80; }, false},
};

class PatternEffect : public Effects, public testing::WithParamInterface<Pattern> {};

TEST_P(PatternEffect, EveryStepOfEverySenseGrowsThePatternAndEndsOnThePhoto) {
    const Pattern& effect = GetParam();
    setDelay(6);
    for (std::uint32_t sense : {LEFT, RIGHT, UP, DOWN, NO_APPLY}) {
        SCOPED_TRACE("sense " + std::to_string(sense));
        // Only UP and DOWN split by rows; every other value, NO_APPLY too, by byte columns.
        const bool rows = effect.looksAtSense && (sense == UP || sense == DOWN);
        const auto steps = run(effect.effect, sense);
        const int n = effect.stepCount(rows);
        ASSERT_EQ(steps.size(), static_cast<std::size_t>(n));
        for (int k = 1; k <= n; ++k) {
            const auto expected =
                mix([&](int row, int column) { return effect.shown(row, column, k, rows); });
            ASSERT_EQ(firstDifference(steps[static_cast<std::size_t>(k - 1)].frame, expected), "")
                << "after step " << k;
            ASSERT_EQ(steps[static_cast<std::size_t>(k - 1)].delayArgument, 6u) << "step " << k;
        }
        EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    }
}

std::string patternName(const testing::TestParamInfo<Pattern>& param) {
    return param.param.effect;
}
INSTANTIATE_TEST_SUITE_P(Effects, PatternEffect, testing::ValuesIn(PATTERNS), patternName);

TEST_F(Effects, FirstStepsOfTheSquaresTouchOnlyTheirEdges) {
    // Closing in: byte columns 0 and 159 and rows 0 and 239 only.
    auto steps = run("efectoCuadradoEntrante", RIGHT);
    EXPECT_EQ(firstDifference(steps[0].frame, mix([](int row, int column) {
                                  return column == 0 || column == 159 || row == 0 || row == 239;
                              })),
              "");
    // Growing out: byte columns 79 and 80 of rows 119 and 120 only.
    steps = run("efectoCuadradoSaliente", RIGHT);
    EXPECT_EQ(firstDifference(steps[0].frame, mix([](int row, int column) {
                                  return (column == 79 || column == 80) &&
                                         (row == 119 || row == 120);
                              })),
              "");
    // Split outwards by columns for LEFT and NO_APPLY alike: columns 79 and 80 first.
    for (std::uint32_t sense : {LEFT, NO_APPLY}) {
        steps = run("efectoDivisionSaliente", sense);
        EXPECT_EQ(firstDifference(steps[0].frame, mix([](int, int column) {
                                      return column == 79 || column == 80;
                                  })),
                  "");
    }
}

// --- Fade, flash, plain copy ---------------------------------------------------------------------

Picture filled(std::uint8_t byte) {
    return Picture(PICTURE_SIZE, byte);
}

TEST_F(Effects, FadeShowsThreeStripedScreensThenThePhoto) {
    setDelay(6);
    for (std::uint32_t sense : {LEFT, DOWN, NO_APPLY}) {
        const auto steps = run("efectoDesvanecer", sense);
        ASSERT_EQ(steps.size(), 3u);
        // White even pixels, odd pixels grey 5, 10, 15.
        EXPECT_EQ(firstDifference(steps[0].frame, filled(0x05)), "");
        EXPECT_EQ(firstDifference(steps[1].frame, filled(0x0A)), "");
        EXPECT_EQ(firstDifference(steps[2].frame, filled(0x0F)), "");
        for (const auto& step : steps) EXPECT_EQ(step.delayArgument, 6u);
        EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    }
}

TEST_F(Effects, FlashIsWhiteForTwoMillisecondsThenClampsThePhotoUpwards) {
    setDelay(20);
    for (std::uint32_t sense : {RIGHT, UP, NO_APPLY}) {
        const auto steps = run("efectoFlash", sense);
        ASSERT_EQ(steps.size(), 6u);
        EXPECT_EQ(firstDifference(steps[0].frame, filled(0x00)), "");
        EXPECT_EQ(steps[0].delayArgument, 2u) << "the white screen's wait is fixed";
        for (std::size_t pass = 0; pass < 5; ++pass) {
            const auto color = static_cast<std::uint8_t>(4 * pass);
            Picture expected = photo_;
            // Whole bytes are compared: 0x37 becomes 0x04 at 4, 0x03 stays.
            for (auto& byte : expected) byte = color < byte ? color : byte;
            EXPECT_EQ(firstDifference(steps[pass + 1].frame, expected), "") << "pass " << pass;
            EXPECT_EQ(steps[pass + 1].delayArgument, 20u);
        }
        EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    }
}

TEST_F(Effects, PlainCopyShowsThePhotoAtOnceWithoutWaiting) {
    setDelay(6);
    for (std::uint32_t sense : {LEFT, RIGHT, UP, DOWN, NO_APPLY}) {
        const double start = fw_.seconds();
        EXPECT_TRUE(run("efectoNulo", sense).empty());
        EXPECT_LT(fw_.seconds() - start, 0.025);  // one copy of 38400 bytes, some 14 ms
        EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    }
}

// --- Random effects
// -------------------------------------------------------------------------------

// The generator as defined: seed * 1103515245 + 12345 (wrapping), / 65536 truncating, the
// quotient as unsigned mod 32767, plus 1.
struct Generator {
    std::int32_t seed = 1;
    std::uint32_t next() {
        seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) * 1103515245u + 12345u);
        const std::int32_t quotient = seed / 65536;
        return static_cast<std::uint32_t>(quotient) % 32767u + 1u;
    }
};

TEST_F(Effects, RandFollowsItsSequenceFromAFreshStart) {
    for (std::uint32_t expected : {16839u, 5763u, 10114u, 17520u, 31056u, 5632u}) {
        EXPECT_EQ(fw_.call("rand"), expected);
    }
    // Further on, negative quotients come up too; every result stays in 1 .. 32767.
    Generator generator;
    for (int i = 0; i < 6; ++i) generator.next();
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t result = fw_.call("rand");
        ASSERT_EQ(result, generator.next()) << "call " << i + 7;
        ASSERT_GE(result, 1u);
        ASSERT_LE(result, 32767u);
    }
}

// Every unit drawn exactly once: after step k the screen shows the photo on k units and the
// old picture on the others, the drawn set growing by one each step. Returns the order.
std::vector<int> drawingOrder(const std::vector<Step>& steps, const Picture& oldPicture,
                              const Picture& photo, int unitCount,
                              const std::function<int(int row, int column)>& unitOf) {
    std::vector<int> order;
    std::set<int> drawn;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        std::set<int> now;
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLS; ++column) {
                if (at(steps[k].frame, row, column) != at(oldPicture, row, column)) {
                    now.insert(unitOf(row, column));
                }
            }
        }
        EXPECT_EQ(now.size(), k + 1) << "after step " << k + 1;
        int added = -1;
        for (int unit : now) {
            if (!drawn.count(unit)) added = unit;
        }
        for (int unit : drawn) EXPECT_TRUE(now.count(unit)) << "unit " << unit << " undrawn";
        drawn = now;
        order.push_back(added);
        int wrong = 0;
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLS; ++column) {
                if (drawn.count(unitOf(row, column)) &&
                    at(steps[k].frame, row, column) != at(photo, row, column)) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "bytes of drawn units not from the photo after step " << k + 1;
    }
    EXPECT_EQ(static_cast<int>(drawn.size()), unitCount);
    return order;
}

TEST_F(Effects, RandomBarsDrawEveryRowOrColumnOnceInRandomOrder) {
    setDelay(6);
    // Fresh generator: the first bar is 16839 mod 240 = 39 (a row for UP).
    auto steps = run("efectoBarras", UP);
    ASSERT_EQ(steps.size(), 240u);
    auto order = drawingOrder(steps, oldPicture_, photo_, 240, [](int row, int) { return row; });
    EXPECT_EQ(order.front(), 39);
    EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    for (std::uint32_t sense : {DOWN, LEFT, RIGHT, NO_APPLY}) {
        SCOPED_TRACE("sense " + std::to_string(sense));
        const bool rows = sense == DOWN;
        steps = run("efectoBarras", sense);
        ASSERT_EQ(steps.size(), rows ? 240u : 160u);
        for (const auto& step : steps) ASSERT_EQ(step.delayArgument, 6u);
        drawingOrder(steps, oldPicture_, photo_, rows ? 240 : 160,
                     [rows](int row, int column) { return rows ? row : column; });
        EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    }
}

TEST_F(Effects, DissolveDrawsEachOfTheHundredFiftyBlocksOnce) {
    setDelay(6);
    // Block b: rows 16 * (b / 10) .., byte columns 16 * (b % 10) .., 16 of each.
    auto blockOf = [](int row, int column) { return (row / 16) * 10 + column / 16; };
    auto steps = run("efectoDisolver", LEFT);
    ASSERT_EQ(steps.size(), 150u);
    for (const auto& step : steps) ASSERT_EQ(step.delayArgument, 6u);
    auto order = drawingOrder(steps, oldPicture_, photo_, 150, blockOf);
    // Fresh generator: block 16839 mod 150 = 39, rows 48..63, byte columns 144..159.
    EXPECT_EQ(order.front(), 39);
    EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
    steps = run("efectoDisolver", NO_APPLY);
    drawingOrder(steps, oldPicture_, photo_, 150, blockOf);
    EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");
}

TEST_F(Effects, RandomPickCallsTheEffectTheGeneratorNames) {
    std::vector<std::string> entered;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arguments;
    for (const char* name : EFFECTS) {
        fw_.onEntry(name, [&, name] {
            entered.emplace_back(name);
            arguments.emplace_back(fw_.reg(0), fw_.reg(1));
        });
    }
    setDelay(0);
    // First user of the generator: 16839 mod 15 = 9, the split outwards.
    run("efectoAleatorio", DOWN);
    ASSERT_EQ(entered, (std::vector<std::string>{"efectoAleatorio", "efectoDivisionSaliente"}));
    EXPECT_EQ(arguments[1], std::pair(PHOTO, DOWN));
    EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "");

    // Drawing 14, itself, makes it draw again.
    Generator generator;
    generator.next();
    int callsBefore = 0;
    while (generator.next() % 15 != 14) ++callsBefore;
    for (int i = 0; i < callsBefore; ++i) fw_.call("rand");
    const std::uint32_t then = generator.next() % 15;
    entered.clear();
    arguments.clear();
    run("efectoAleatorio", LEFT);
    ASSERT_EQ(entered,
              (std::vector<std::string>{"efectoAleatorio", "efectoAleatorio", EFFECTS[then]}));
    for (const auto& argument : arguments) EXPECT_EQ(argument, std::pair(PHOTO, LEFT));
}

// --- Pace --------------------------------------------------------------------------------------

TEST_F(Effects, EveryStepWaitsTheDelayReadAfreshSoAChangeHalfWayChangesThePace) {
    skipWaits_ = false;
    setDelay(2);
    int entries = 0;
    fw_.onEntry("sw_delay_ms", [&] {
        if (++entries == 80) setDelay(20);  // read again from step 81 on
    });
    const auto steps = run("efectoBarrido", LEFT);
    ASSERT_EQ(steps.size(), 160u);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        ASSERT_EQ(steps[k].delayArgument, k < 80 ? 2u : 20u) << "step " << k + 1;
    }
    // A wipe step draws one byte column (a few microseconds); the rest is the wait.
    for (std::size_t k = 1; k < steps.size(); ++k) {
        const double expected = k <= 80 ? 0.002 : 0.020;
        ASSERT_NEAR(steps[k].time - steps[k - 1].time, expected, 0.0003) << "step " << k + 1;
    }

    // With no delay the steps follow each other without pause: 239 row copies take some
    // 14 ms, where even a 2 ms wait per step would add 478 ms.
    setDelay(0);
    const auto fast = run("efectoBarrido", DOWN);
    ASSERT_EQ(fast.size(), 240u);
    EXPECT_LT(fast.back().time - fast.front().time, 0.025);
}

// --- Memory discipline -----------------------------------------------------------------------

// Reads and writes made by the application's code or by ZDMA0 (pc 0xFFFFFFFF) just outside the
// frame buffer and the photo, and any write into the photo.
TEST_F(Effects, NothingOutsideTheFrameBufferIsWrittenNorOutsideThePhotoRead) {
    setDelay(0);
    constexpr std::uint32_t MARGIN = 0x400;
    const std::uint32_t lcdEnd = lcdBuffer_ + PICTURE_SIZE;
    // Globals the effects use on purpose.
    std::set<std::uint32_t> allowed{delayAddress_};
    if (auto seed = fw_.findSymbol("seed")) allowed.insert(*seed);
    // The application's functions (the drivers' own bookkeeping, e.g. the delay loop's
    // counters, is not at issue here).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> code;
    for (const char* name :
         {"lcd_putPhoto", "lcd_putColumn", "lcd_putRow", "lcd_putPartColumn", "lcd_putPartRow",
          "lcd_shift", "DMAconfg", "lcd_full_color", "photosMaxColor", "putSquare", "rand"}) {
        code.emplace_back(fw_.symbol(name), fw_.symbol(name) + fw_.symbolSize(name));
    }
    for (const char* name : EFFECTS) {
        code.emplace_back(fw_.symbol(name), fw_.symbol(name) + fw_.symbolSize(name));
    }
    auto ours = [&](std::uint32_t pc) {
        if (pc == 0xFFFFFFFF) return true;
        for (auto [begin, end] : code) {
            if (pc >= begin && pc < end) return true;
        }
        return false;
    };
    std::vector<std::string> faults;
    auto report = [&](const char* what) {
        return [&, what](std::uint32_t address, unsigned, std::uint32_t, std::uint32_t pc) {
            if (ours(pc) && !allowed.count(address) && faults.size() < 10) {
                char text[96];
                std::snprintf(text, sizeof text, "%s at 0x%08x by pc 0x%08x", what, address, pc);
                faults.emplace_back(text);
            }
        };
    };
    fw_.watchWrites(lcdBuffer_ - MARGIN, lcdBuffer_, report("write"));
    fw_.watchWrites(lcdEnd, lcdEnd + MARGIN, report("write"));
    fw_.watchWrites(PHOTO - MARGIN, PHOTO + PICTURE_SIZE + MARGIN, report("write"));
    fw_.watchReads(lcdBuffer_ - MARGIN, lcdBuffer_, report("read"));
    fw_.watchReads(lcdEnd, lcdEnd + MARGIN, report("read"));
    fw_.watchReads(PHOTO - MARGIN, PHOTO, report("read"));
    fw_.watchReads(PHOTO + PICTURE_SIZE, PHOTO + PICTURE_SIZE + MARGIN, report("read"));

    const std::pair<const char*, std::uint32_t> cases[] = {
        {"efectoCobertura", LEFT},      {"efectoCobertura", RIGHT}, {"efectoEmpuje", UP},
        {"efectoEmpuje", DOWN},         {"efectoRevelado", LEFT},   {"efectoRevelado", DOWN},
        {"efectoCuadradoSaliente", UP}, {"efectoDisolver", UP},     {"efectoFlash", LEFT},
        {"efectoBarras", DOWN},
    };
    for (auto [effect, sense] : cases) {
        run(effect, sense);
        EXPECT_TRUE(faults.empty()) << effect << " sense " << sense << ": " << faults.front();
        EXPECT_EQ(firstDifference(frameBuffer(fw_), photo_), "") << effect;
        faults.clear();
    }
}

}  // namespace
}  // namespace show_test
