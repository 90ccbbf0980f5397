// The port table and what is made from it: indices, symbols, the editor's
// units both ways, and numbers that survive the trip through Turtle.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "effect/EnhancerEffect.h"
#include "effect/Programs.h"
#include "lv2/BundleText.h"
#include "lv2/PortTable.h"

namespace qlumen::lv2 {
namespace {

// Two sets do the uniqueness checks: insert().second is false when the symbol or the parameter
// number was already there. A host finds a port by its index, so a row inserted in the middle
// without renumbering the rest fails at the first comparison.
TEST(PortTable, IndicesAreTheirPositionsAndSymbolsAreUniqueIdentifiers) {
    std::set<std::string> symbols;
    std::set<int> parameters;
    for (std::uint32_t i = 0; i < kPortCount; ++i) {
        const PortSpec& port = kPorts[i];
        EXPECT_EQ(port.index, i);
        const std::string symbol = port.symbol;
        ASSERT_FALSE(symbol.empty());
        // The cast matters because the character functions of <cctype> are undefined for negative
        // values, which a plain char may hold.
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(symbol[0])) || symbol[0] == '_') << symbol;
        for (const char c : symbol)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << symbol;
        EXPECT_TRUE(symbols.insert(symbol).second) << symbol;
        // A negative parameter marks a port that belongs to no effect parameter. Such a port has
        // to bring its own name, while a parameter port must leave it null.
        if (port.parameter >= 0) {
            EXPECT_TRUE(parameters.insert(port.parameter).second) << symbol;
            EXPECT_EQ(port.name, nullptr) << "a parameter port takes the effect's name";
        } else {
            EXPECT_NE(port.name, nullptr) << symbol;
        }
        // Only control inputs are asked for a default, which must lie within the port's own
        // limits, both ends included.
        if (port.kind == PortKind::controlInput) {
            const float value = defaultPortValue(port);
            EXPECT_GE(value, port.minimum) << symbol;
            EXPECT_LE(value, port.maximum) << symbol;
        }
    }
    // Exact equality, not a subset: together with the insert check above, it means that each of
    // the four parameters has one port, no more and no fewer.
    EXPECT_EQ(parameters, (std::set<int>{kParamWidth, kParamEq, kParamBoost, kParamMusicVoice}));
}

// Every program's values, shown in the ports' units and read back, are
// the same floats (Music/Voice: the same mode), so a preset sets the
// effect exactly as the program does.
TEST(PortTable, ProgramValuesSurviveTheTripThroughThePortsAndTurtle) {
    for (const BuiltInProgram& program : kBuiltInPrograms) {
        for (int parameter = 0; parameter < kNumParams; ++parameter) {
            const float normalised = programParameterValue(program, parameter);
            const float shown = normalisedToPort(parameter, normalised);
            const float readBack = std::strtof(turtleNumber(shown).c_str(), nullptr);
            // Compared as exact floats, since the text must carry enough digits to give back the
            // same value. An ASSERT, because the conversion below would say nothing useful about a
            // number already changed by its text.
            ASSERT_EQ(readBack, shown) << program.name << " " << parameter << " " << turtleNumber(shown);
            const float again = portToNormalised(parameter, readBack);
            // The mode port knows two values only, so a normalised value between the ends can't
            // come back as it was. What must survive is its side of 0.5.
            if (parameter == kParamMusicVoice)
                EXPECT_EQ(again >= 0.5f, normalised >= 0.5f) << program.name;
            else
                EXPECT_EQ(again, normalised) << program.name << " " << parameter;
        }
    }
}

TEST(PortTable, PortUnitsAreTheEditorsReadings) {
    struct Case {
        int parameter;
        float port;
        float normalised;
    };
    // Width and EQ run from -100 to 100, boost from -20 to 20, each spread evenly over 0 to 1.
    // Width 40 gives (40 + 100) / 200 = 0.7, and boost 2 gives (2 + 20) / 40 = 0.55.
    for (const Case c :
         {Case{kParamWidth, -100.0f, 0.0f}, Case{kParamWidth, 0.0f, 0.5f}, Case{kParamWidth, 40.0f, 0.7f},
          Case{kParamEq, 100.0f, 1.0f}, Case{kParamEq, -50.0f, 0.25f}, Case{kParamBoost, -20.0f, 0.0f},
          Case{kParamBoost, 0.0f, 0.5f}, Case{kParamBoost, 20.0f, 1.0f}, Case{kParamBoost, 2.0f, 0.55f},
          Case{kParamMusicVoice, 0.0f, 0.0f}, Case{kParamMusicVoice, 1.0f, 1.0f},
          // out of range: clamped; the mode: the nearest scale point
          Case{kParamWidth, 250.0f, 1.0f}, Case{kParamBoost, -99.0f, 0.0f}, Case{kParamMusicVoice, 0.4f, 0.0f},
          Case{kParamMusicVoice, 0.5f, 1.0f}, Case{kParamMusicVoice, 9.0f, 1.0f}}) {
        EXPECT_EQ(portToNormalised(c.parameter, c.port), c.normalised) << c.parameter << " " << c.port;
    }
    // NaN is neither clamped nor replaced, so whoever uses the result has to deal with it.
    EXPECT_TRUE(std::isnan(portToNormalised(kParamBoost, std::numeric_limits<float>::quiet_NaN())));
    // The way back: 0.75 * 40 - 20 = 10 for boost, and 0.25 * 200 - 100 = -50 for width.
    EXPECT_EQ(normalisedToPort(kParamBoost, 0.75f), 10.0f);
    EXPECT_EQ(normalisedToPort(kParamWidth, 0.25f), -50.0f);
    // The threshold belongs to music: 0.5 is already music, 0.49 still voice.
    EXPECT_EQ(normalisedToPort(kParamMusicVoice, 0.5f), kModeMusic);
    EXPECT_EQ(normalisedToPort(kParamMusicVoice, 0.49f), kModeVoice);
}

TEST(BundleText, NumbersAndPresetAddresses) {
    struct Case {
        float value;
        const char* text;
    };
    // Whole numbers keep a decimal point and one zero, and negative zero loses its sign.
    for (const Case c : {Case{0.0f, "0.0"}, Case{-0.0f, "0.0"}, Case{40.0f, "40.0"}, Case{-20.0f, "-20.0"},
                         Case{0.5f, "0.5"}, Case{65535.0f, "65535.0"}})
        EXPECT_EQ(turtleNumber(c.value), c.text);
    // Values with no short decimal form, or that are usually printed with an exponent, such as
    // 1e-5. The text must stay plain decimal and still read back as the same float.
    for (const float value : {19.999998f, -3.99999905f, 1e-5f, 123.456f}) {
        const std::string text = turtleNumber(value);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    }
    EXPECT_EQ(presetUri("TV News"), std::string(kPluginUri) + "#preset-tv-news");
    EXPECT_EQ(presetUri("Boost the speaker"), std::string(kPluginUri) + "#preset-boost-the-speaker");
    // Letters become lower case, and each run of other characters becomes one hyphen, with none at
    // either end: the leading blanks and the final "! " vanish, and " -- " turns into a single
    // "-".
    EXPECT_EQ(presetUri("  Odd -- name! "), std::string(kPluginUri) + "#preset-odd-name");
}

}  // namespace
}  // namespace qlumen::lv2
