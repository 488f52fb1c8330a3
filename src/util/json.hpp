#pragma once
// The one strict JSON reader and the pretty writer of every store file.
//
// Reading is strict JSON: white space is space, tab, line feed and carriage
// return only; no comments, no trailing commas, no byte-order mark, nothing
// but white space after the value. Every refusal is one message ending in
// " at line {} column {}" (line counted from 1, column = bytes since the last
// line feed), in the reader's usual wording: "expected value", "trailing
// characters", "EOF while parsing a list", "missing field `{}`", "duplicate
// field `{}`", "invalid type: {}, expected {}", "invalid value: {}, expected
// {}", "invalid length {}, expected {}" and so on.
//
// A store parses its text into a Document, then reads its records from the
// tree with a Reader, whose refusals carry the position of the value they
// concern. Records may be given as objects (keys in any order, unknown keys
// skipped whatever they hold, a known key given twice refused) or, where the
// record allows it, as arrays of their members in field order.
//
// Writing produces the exact bytes of the files: two-space indentation,
// ": " between key and value, "[]" for an empty array, no final line feed,
// every non-ASCII character unescaped, control characters as \b \f \n \r \t
// or \u00xx (lower-case hexadecimal).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace tovik::json {

struct Value {
    enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    uint64_t unsigned_value = 0;
    int64_t signed_value = 0;
    double float_value = 0;
    std::string text;                // String
    std::vector<Value> items;        // Array elements, or Object member values
    std::vector<std::string> keys;   // Object member keys, parallel to items; repeated keys kept
    std::vector<size_t> key_ends;    // offset just after each key's closing quote
    size_t begin = 0;                // offset of the value's first byte
    size_t end = 0;                  // offset just after its last byte

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }
};

// A parsed text. Keeps the text so that refusals can name their position.
class Document {
public:
    Document() = default;
    Document(std::string text, Value root) : text_(std::move(text)), root_(std::move(root)) {}

    const Value& root() const { return root_; }
    const std::string& text() const { return text_; }

    // "{message} at line {} column {}" for the position just before `offset`
    // (column = number of bytes between the last line feed and `offset`).
    std::string message_at(std::string_view message, size_t offset) const;

private:
    std::string text_;
    Value root_;
};

// Parses strict JSON (see above). The refusal is the message with position.
Result<Document> parse(std::string_view text);

// "{message} at line {} column {}" for `offset` in `text`.
std::string message_at(std::string_view text, std::string_view message, size_t offset);

// How a value is described in "invalid type: {}" ("null", "boolean `true`",
// "integer `5`", "floating point `3.5`", "string \"x\"", "sequence", "map").
std::string describe_unexpected(const Value& value);

// One member of a record, in declaration order.
struct Field {
    std::string_view key;
    bool required = false;
};

// A record's shape: its name as the messages show it ("StoreFile" gives
// "struct StoreFile"), its members in declaration order, and whether the
// array of its members in order is accepted too.
struct RecordShape {
    std::string_view name;
    std::vector<Field> fields;
    bool positional = true;
};

// Typed reading of a Document's values. Each refusal carries the position
// where a streaming reader would have stopped: after a scalar, at the start
// of an array or object read as something else, after the closing bracket
// for a missing member or a short array, after the key of a repeated member.
class Reader {
public:
    explicit Reader(const Document& doc) : doc_(doc) {}

    const Document& document() const { return doc_; }

    Result<bool> boolean(const Value& v) const;
    Result<std::string> string(const Value& v) const;
    // `null` reads as none.
    Result<std::optional<std::string>> optional_string(const Value& v) const;
    Result<uint64_t> u64(const Value& v) const;
    Result<uint32_t> u32(const Value& v) const;

    // Calls `each` for every element of an array ("a sequence").
    Status sequence(const Value& v, const std::function<Status(const Value&)>& each) const;
    Result<std::vector<std::string>> string_list(const Value& v) const;

    // Walks a record given as an object (or, when the shape allows it, as an
    // array of its members). `on_field` gets each present member with its
    // field index, in the order the text gives them; members of the object
    // that the record does not know are skipped. Afterwards a missing
    // required member is refused ("missing field `{}`" in object form,
    // "invalid length {}, expected struct {} with {} elements" in array form).
    Status record(const Value& v, const RecordShape& shape,
                  const std::function<Status(size_t field, const Value&)>& on_field) const;

    // Refusals for callers' own checks.
    Failure invalid_type(const Value& v, std::string_view expected) const;
    Failure invalid_value(const Value& v, std::string_view expected) const;
    Failure error_at(std::string_view message, size_t offset) const;

private:
    const Document& doc_;
};

using OrderedJson = nlohmann::ordered_json;

// The pretty form of a value (see above). Fails only for text that is not
// valid UTF-8, with the writer's description.
Result<std::string> write_pretty(const OrderedJson& value);

}  // namespace tovik::json
