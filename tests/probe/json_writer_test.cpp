// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One nested document passes through the places where a comma may or may not be due: after a key,
// before a first element, after an empty container. The calls pass no separators, so the text
// checks the writer's own bookkeeping.
TEST(JsonWriter, PlacesSeparatorsAndEscapesAsTheReport)
{
    probe::JsonWriter json;
    json.begin_object();
    json.key("a");
    json.begin_array();
    json.string("x\"\\\x01\xE9");  // quote, backslash, a control byte, a lone Latin-1 byte
    json.boolean(true);
    json.begin_object();
    json.end_object();
    json.begin_array();
    json.end_array();
    json.null();
    json.end_array();
    json.key("n");
    json.number(std::int64_t{-42});
    json.key("d");
    json.number(2.5);
    json.key("inf");
    // JSON has no infinity, so null stands in for it.
    json.number(std::numeric_limits<double>::infinity());
    json.end_object();
    EXPECT_EQ(json.text(), "{\"a\":[\"x\\\"\\\\\\u0001\xEF\xBF\xBD\",true,{},[],null],\"n\":-42,\"d\":2.5,\"inf\":null}");
}

TEST(JsonWriter, WritesWholeNumbersOfDoublesWithoutAFraction)
{
    probe::JsonWriter json;
    json.begin_array();
    // A whole value loses its fraction: 1.0 becomes 1.
    json.number(1.0);
    json.number(0.1);
    json.end_array();
    EXPECT_EQ(json.text(), "[1,0.1]");
}

}  // namespace
