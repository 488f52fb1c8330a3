/*
 * Tests the JSON layer. parse turns text into a Document or a refusal naming a line and column. A
 * Reader walks the root as a record of a RecordShape and hands each known field to a callback for
 * typed reads. write_pretty turns an OrderedJson into exact text. The tables compare whole error
 * strings, so any change to wording or position counting fails here.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

namespace tovik::json {
namespace {

// One parse input paired with the exact refusal text it must produce.
struct Case {
    const char* text;
    const char* message;
};

TEST(JsonParse, SyntaxRefusalsNameTheirPosition) {
    // Columns count from 1 at the last character read, and an empty input reports column 0. For
    // example, in {"a" 1} the parse fails at the 1, the sixth character, hence column 6. A leading
    // byte-order mark and a comment are refused like any other stray character.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"// note\n[]", "expected value at line 1 column 1"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,\n 2 x]", "expected `,` or `]` at line 2 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
    };
    for (const Case& c : cases) {
        Result<Document> doc = parse(c.text);
        ASSERT_FALSE(doc.ok()) << c.text;
        EXPECT_EQ(doc.error(), c.message) << c.text;
    }
}

TEST(JsonParse, KeepsValuesAndRepeatedKeys) {
    // The leading space and trailing CR LF count as whitespace. The key "a" appears twice and both
    // entries are kept, not merged.
    Result<Document> doc = parse(" {\"a\": [true, null, -3, 18446744073709551615, 2.5, \"\\u4e2d\\ud83d\\ude00\"], \"a\": {}}\r\n");
    ASSERT_TRUE(doc.ok()) << doc.error();
    const Value& root = doc->root();
    // keys and items run side by side, so root.items[0] is the value of the first "a".
    ASSERT_EQ(root.keys.size(), 2u);
    EXPECT_EQ(root.keys[0], "a");
    EXPECT_EQ(root.keys[1], "a");
    const Value& list = root.items[0];
    ASSERT_EQ(list.items.size(), 6u);
    EXPECT_TRUE(list.items[0].boolean);
    EXPECT_TRUE(list.items[1].is_null());
    EXPECT_EQ(list.items[2].signed_value, -3);
    // The largest unsigned 64-bit value lands in unsigned_value, while -3 lands in signed_value.
    EXPECT_EQ(list.items[3].unsigned_value, 18446744073709551615ull);
    EXPECT_EQ(list.items[4].float_value, 2.5);
    EXPECT_EQ(list.items[5].text, "中😀");
}

// A record with one required member, as the identity store has.
const RecordShape kStore{"StoreFile", {{"version", true}, {"active_id", false}, {"profiles", false}}, true};
// A record without required members, read only in object form.
const RecordShape kPrefs{"Preferences", {{"autoFetch", false}, {"fetchIntervalSeconds", false}}, false};

// Parses the text and reads its root as a record of the given shape. It returns "ok", the reader's
// refusal, or the parse error prefixed with "syntax: ". The callback gets each known field's index
// into shape.fields and checks the value by key: version as u32, active_id as optional string,
// profiles as a sequence of anything, autoFetch as boolean and any other key as u64.
std::string read_error(const char* text, const RecordShape& shape) {
    Result<Document> doc = parse(text);
    if (!doc) return "syntax: " + doc.error();
    Reader reader(*doc);
    Status s = reader.record(doc->root(), shape, [&](size_t field, const Value& v) -> Status {
        const std::string_view key = shape.fields[field].key;
        if (key == "version") {
            Result<uint32_t> n = reader.u32(v);
            // Each typed failure text is wrapped in Failure so it leaves unchanged as the record's
            // Status.
            return n ? ok_status() : Status(Failure{n.error()});
        }
        if (key == "active_id") {
            Result<std::optional<std::string>> t = reader.optional_string(v);
            return t ? ok_status() : Status(Failure{t.error()});
        }
        if (key == "profiles") return reader.sequence(v, [](const Value&) { return ok_status(); });
        if (key == "autoFetch") {
            Result<bool> b = reader.boolean(v);
            return b ? ok_status() : Status(Failure{b.error()});
        }
        Result<uint64_t> n = reader.u64(v);
        return n ? ok_status() : Status(Failure{n.error()});
    });
    return s ? std::string("ok") : s.error();
}

TEST(JsonReader, RecordRefusals) {
    struct RecordCase {
        const char* text;
        const RecordShape* shape;
        const char* message;
    };
    // "[3]" passes in sequence form because only version is required, but "[3, null, [], 4]" has a
    // fourth element and fails at its column 15. The unknown key "x" is skipped even when
    // repeated, while a repeated known key is refused. 99999999999999999999 exceeds u64 and so is
    // read as floating point. A missing field is reported at the closing brace.
    const RecordCase cases[] = {
        {"{}", &kStore, "missing field `version` at line 1 column 2"},
        {"{\"profiles\": []\n}", &kStore, "missing field `version` at line 2 column 1"},
        {"[]", &kStore, "invalid length 0, expected struct StoreFile with 3 elements at line 1 column 2"},
        {"[3]", &kStore, "ok"},
        {"[3, null, [], 4]", &kStore, "trailing characters at line 1 column 15"},
        {"\"x\"", &kStore, "invalid type: string \"x\", expected struct StoreFile at line 1 column 3"},
        {"{\"version\":4294967296}", &kStore,
         "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        {"{\"version\":\"3\"}", &kStore, "invalid type: string \"3\", expected u32 at line 1 column 14"},
        {"{\"version\":3.0}", &kStore, "invalid type: floating point `3.0`, expected u32 at line 1 column 14"},
        {"{\"version\":3,\"active_id\":7}", &kStore, "invalid type: integer `7`, expected a string at line 1 column 26"},
        {"{\"version\":3,\"active_id\":null,\"x\":{\"y\":[1]},\"x\":0}", &kStore, "ok"},
        {"{\"version\":3,\"profiles\":{}}", &kStore,
         "invalid type: map, expected a sequence at line 1 column 24"},
        {"{\"autoFetch\":\"yes\"}", &kPrefs,
         "invalid type: string \"yes\", expected a boolean at line 1 column 18"},
        {"{\"autoFetch\":[]}", &kPrefs, "invalid type: sequence, expected a boolean at line 1 column 13"},
        {"{\"autoFetch\":true,\"autoFetch\":false}", &kPrefs, "duplicate field `autoFetch` at line 1 column 29"},
        {"{\"fetchIntervalSeconds\":-1}", &kPrefs, "invalid value: integer `-1`, expected u64 at line 1 column 26"},
        {"{\"fetchIntervalSeconds\":2.5}", &kPrefs,
         "invalid type: floating point `2.5`, expected u64 at line 1 column 27"},
        {"{\"fetchIntervalSeconds\":null}", &kPrefs, "invalid type: null, expected u64 at line 1 column 28"},
        {"{\"fetchIntervalSeconds\":99999999999999999999}", &kPrefs,
         "invalid type: floating point `100000000000000000000.0`, expected u64 at line 1 column 44"},
        {"[true, 30]", &kPrefs, "invalid type: sequence, expected struct Preferences at line 1 column 0"},
    };
    for (const RecordCase& c : cases) EXPECT_EQ(read_error(c.text, *c.shape), c.message) << c.text;
}

TEST(JsonWriter, ExactBytes) {
    OrderedJson object = OrderedJson::object();
    object["name"] = "中文 \x01\n\"\\/";
    object["list"] = OrderedJson::array();
    // OrderedJson keeps keys in insertion order, so "b" is written before "a".
    object["nested"] = OrderedJson::array({OrderedJson::object({{"b", true}, {"a", 2}})});
    Result<std::string> text = write_pretty(object);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text,
              "{\n  \"name\": \"中文 \\u0001\\n\\\"\\\\/\",\n  \"list\": [],\n  \"nested\": [\n    {\n      \"b\": true,\n"
              "      \"a\": 2\n    }\n  ]\n}");

    Result<std::string> bad = write_pretty(OrderedJson("\xff"));
    EXPECT_FALSE(bad.ok());
    // rfind from position 0 only tests for a prefix, so this checks that the failure text does not
    // begin with "[json.exception".
    EXPECT_EQ(bad.error().rfind("[json.exception", 0), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace tovik::json
