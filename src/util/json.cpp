/*
 * Turns strict JSON text into a tree of Value nodes, each holding the byte offsets where it begins
 * and ends. Parser walks the text recursively and throws ParseError on the first problem; parse()
 * catches it and turns the offset into a "line, column" message through message_at. Reader then
 * checks the kinds of values and walks records, placing each refusal by the value's offsets, or by
 * a key's end offset for duplicates. write_pretty wraps the library's strict dump and trims the
 * library's id prefix from its error text.
 */
#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "util/text.hpp"

namespace tovik::json {

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// depth_ counts down from this value and enter() fails once it reaches zero, so at most 127 arrays
// or objects can be open at once. The 128th opening bracket is refused.
constexpr int kMaxDepth = 128;

// Thrown inside the parser only; parse() turns it into a Failure.
struct ParseError {
    // Always points at one of the string literals above, so nothing needs freeing.
    const char* message;
    size_t offset;
};

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    Value parse_document() {
        Value root = parse_value_ws();
        skip_ws();
        // Example: for "1 2" the second value starts at offset 2, and the refusal is placed after
        // it, at column 3.
        if (pos_ < s_.size()) peek_fail(kTrailingCharacters);
        return root;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
    // Remaining nesting budget, decremented by enter() and restored by leave().
    int depth_ = kMaxDepth;

    // An error about what was consumed: position after it.
    [[noreturn]] void fail(const char* message) const { throw ParseError{message, pos_}; }
    // An error about the next byte: position after that byte.
    [[noreturn]] void peek_fail(const char* message) const {
        // The clamp keeps the offset inside the text when the failure happens at end of input.
        throw ParseError{message, std::min(s_.size(), pos_ + 1)};
    }

    bool at_end() const { return pos_ >= s_.size(); }
    // Precondition: not at_end(); every caller checks first.
    char peek() const { return s_[pos_]; }

    void skip_ws() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            // Only these four bytes count as white space. A form feed, a byte-order mark or a
            // comment ends the skip, and the caller then rejects that byte.
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
            ++pos_;
        }
    }

    Value parse_value_ws() {
        skip_ws();
        return parse_value();
    }

    Value parse_value() {
        if (at_end()) peek_fail(kEofValue);
        Value v;
        // begin is taken before any byte is consumed, and end is set after the value is complete,
        // so the span covers the whole value.
        v.begin = pos_;
        const char c = peek();
        switch (c) {
            case 'n':
                ++pos_;
                // The first letter is already consumed. Input "nul" at end fails with EOF, and
                // "nulx" fails with "expected ident". Text after a complete "null" is left for the
                // caller to reject.
                parse_ident("ull");
                v.kind = Value::Kind::Null;
                break;
            case 't':
                ++pos_;
                parse_ident("rue");
                v.kind = Value::Kind::Bool;
                v.boolean = true;
                break;
            case 'f':
                ++pos_;
                parse_ident("alse");
                v.kind = Value::Kind::Bool;
                v.boolean = false;
                break;
            case '-':
                ++pos_;
                // The sign is consumed here, so parse_number's digits_begin starts after it and
                // strtod reads only the magnitude.
                parse_number(v, false);
                break;
            case '"':
                ++pos_;
                v.kind = Value::Kind::String;
                v.text = parse_string_body();
                break;
            case '[':
                // The depth check comes before the bracket is consumed, so the recursion-limit
                // refusal is placed just after that bracket.
                enter();
                ++pos_;
                parse_array(v);
                leave();
                break;
            case '{':
                enter();
                ++pos_;
                parse_object(v);
                leave();
                break;
            default:
                if (c >= '0' && c <= '9') {
                    parse_number(v, true);
                    break;
                }
                peek_fail(kExpectedValue);
        }
        v.end = pos_;
        return v;
    }

    void enter() {
        if (--depth_ == 0) peek_fail(kRecursionLimit);
    }
    void leave() { ++depth_; }

    void parse_ident(std::string_view rest) {
        for (char expected : rest) {
            if (at_end()) fail(kEofValue);
            const char got = s_[pos_++];
            if (got != expected) fail(kExpectedIdent);
        }
    }

    // Integer digits build a uint64 significand as they are read. Any fraction, exponent or
    // overflow makes the number floating point, and the digit text is then re-read by strtod.
    void parse_number(Value& v, bool positive) {
        const size_t digits_begin = pos_;
        if (at_end()) fail(kEofValue);
        const char first = s_[pos_++];
        uint64_t significand = 0;
        bool overflow = false;
        if (first == '0') {
            // A leading zero followed by another digit, as in "01", is refused at that second
            // digit.
            if (!at_end() && peek() >= '0' && peek() <= '9') peek_fail(kInvalidNumber);
        } else if (first >= '1' && first <= '9') {
            significand = static_cast<uint64_t>(first - '0');
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                const uint64_t digit = static_cast<uint64_t>(peek() - '0');
                // significand*10+digit fits exactly when significand <= (max-digit)/10. For
                // "18446744073709551616" the last step has significand 1844674407370955161, while
                // (max-6)/10 is 1844674407370955160, so it overflows. With a final digit of 5 it
                // fits and gives the maximum.
                if (significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
                // After an overflow the digits are still consumed so the whole text reaches
                // strtod.
                if (!overflow) significand = significand * 10 + digit;
                ++pos_;
            }
        } else {
            fail(kInvalidNumber);
        }
        bool is_float = overflow;
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++pos_;
            bool any = false;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                ++pos_;
                any = true;
            }
            // "1." at end of input reports EOF, while "1.x" reports an invalid number at the x.
            if (!any) {
                if (!at_end()) peek_fail(kInvalidNumber);
                peek_fail(kEofValue);
            }
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" are
            // refused.
            if (at_end()) fail(kEofValue);
            const char d = s_[pos_++];
            if (d < '0' || d > '9') fail(kInvalidNumber);
            while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
        }
        if (!is_float) {
            if (positive) {
                v.kind = Value::Kind::Unsigned;
                v.unsigned_value = significand;
                return;
            }
            // The unsigned subtraction wraps and the result is read as int64. "-5" gives -5, and
            // 9223372036854775808 gives the int64 minimum. A zero or any larger magnitude gives a
            // result that is not negative, so those fall through to floating point.
            const int64_t negated = static_cast<int64_t>(0 - significand);
            if (negated < 0) {
                v.kind = Value::Kind::Signed;
                v.signed_value = negated;
                return;
            }
            // "-0" and magnitudes beyond the signed range read as floating point.
        }
        // The program never changes the C locale, so strtod reads '.' as the
        // decimal point; underflow gives zero or a denormal, overflow infinity.
        const std::string number(s_.substr(digits_begin, pos_ - digits_begin));
        // strtod sees only the unsigned text, so the sign is applied below; "-0" thus becomes
        // -0.0.
        const double value = std::strtod(number.c_str(), nullptr);
        // Overflow to infinity, as in "1e400", is refused rather than stored.
        if (!std::isfinite(value)) fail(kNumberOutOfRange);
        v.kind = Value::Kind::Float;
        v.float_value = positive ? value : -value;
    }

    unsigned hex_escape() {
        // Fewer than four bytes left: the position moves to the end so the EOF refusal points
        // there.
        if (s_.size() - pos_ < 4) {
            pos_ = s_.size();
            fail(kEofString);
        }
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                // pos_ has already passed the bad digit, so the refusal is placed just after it.
                fail(kInvalidEscape);
            }
            value = value * 16 + digit;
        }
        return value;
    }

    // After the opening quote; leaves pos_ after the closing quote.
    std::string parse_string_body() {
        std::string out;
        size_t run_begin = pos_;
        bool raw_checked = true;
        for (;;) {
            if (at_end()) fail(kEofString);
            const unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                out.append(s_.substr(run_begin, pos_ - run_begin));
                ++pos_;
                break;
            }
            if (c == '\\') {
                out.append(s_.substr(run_begin, pos_ - run_begin));
                ++pos_;
                if (at_end()) fail(kEofString);
                const char e = s_[pos_++];
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        unsigned cp = hex_escape();
                        // A low surrogate with no high surrogate before it is refused.
                        if (cp >= 0xDC00 && cp <= 0xDFFF) fail(kLoneSurrogate);
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (s_.size() - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                                // End of input reports EOF, and any other following byte reports
                                // an unexpected end of hex escape.
                                if (at_end()) fail(kEofString);
                                fail(kUnexpectedEndOfHex);
                            }
                            pos_ += 2;
                            const unsigned low = hex_escape();
                            if (low < 0xDC00 || low > 0xDFFF) fail(kLoneSurrogate);
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        append_utf8(out, static_cast<char32_t>(cp));
                        break;
                    }
                    default:
                        fail(kInvalidEscape);
                }
                run_begin = pos_;
                continue;
            }
            if (c < 0x20) {
                // The position passes the control byte first, so the refusal is placed just after
                // it.
                ++pos_;
                fail(kControlCharacter);
            }
            if (c >= 0x80) raw_checked = false;
            ++pos_;
        }
        // Runs on the whole decoded string after the closing quote, so an invalid sequence is
        // reported at the string's end.
        if (!raw_checked && !is_valid_utf8(out)) fail(kInvalidCodePoint);
        return out;
    }

    // The first element needs no comma, and every later one needs a comma first. A comma followed
    // by ']' is refused as a trailing comma, placed after the ']'.
    void parse_array(Value& v) {
        v.kind = Value::Kind::Array;
        bool first = true;
        for (;;) {
            skip_ws();
            if (at_end()) peek_fail(kEofList);
            char c = peek();
            if (c == ']') {
                ++pos_;
                return;
            }
            if (!first) {
                if (c != ',') peek_fail(kExpectedListCommaOrEnd);
                ++pos_;
                skip_ws();
                if (at_end()) peek_fail(kEofValue);
                if (peek() == ']') peek_fail(kTrailingComma);
            }
            first = false;
            // White space was already skipped above, so parse_value is called directly.
            v.items.push_back(parse_value());
        }
    }

    // Members are stored in text order in three parallel vectors, and repeated keys are all kept.
    // key_end, taken right after the key's closing quote, is where Reader::record places a
    // duplicate-field refusal.
    void parse_object(Value& v) {
        v.kind = Value::Kind::Object;
        bool first = true;
        for (;;) {
            skip_ws();
            if (at_end()) peek_fail(kEofObject);
            char c = peek();
            if (c == '}') {
                ++pos_;
                return;
            }
            if (!first) {
                if (c != ',') peek_fail(kExpectedObjectCommaOrEnd);
                ++pos_;
                skip_ws();
                if (at_end()) peek_fail(kEofValue);
                c = peek();
                if (c == '}') peek_fail(kTrailingComma);
            }
            first = false;
            if (c != '"') peek_fail(kKeyMustBeString);
            ++pos_;
            std::string key = parse_string_body();
            const size_t key_end = pos_;
            skip_ws();
            if (at_end()) peek_fail(kEofObject);
            if (peek() != ':') peek_fail(kExpectedColon);
            ++pos_;
            Value member = parse_value_ws();
            v.keys.push_back(std::move(key));
            v.key_ends.push_back(key_end);
            v.items.push_back(std::move(member));
        }
    }
};

std::string debug_string(std::string_view text) {
    std::string out = "\"";
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
                } else {
                    append_utf8(out, cp);
                }
        }
    }
    out += "\"";
    return out;
}

std::string float_text(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string out(buffer, result.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

}  // namespace

std::string message_at(std::string_view text, std::string_view message, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("{} at line {} column {}", message, line, offset - line_start);
}

std::string Document::message_at(std::string_view message, size_t offset) const {
    return json::message_at(text_, message, offset);
}

Result<Document> parse(std::string_view text) {
    try {
        Parser parser(text);
        Value root = parser.parse_document();
        // The Document keeps its own copy of the text, so later Reader messages can place offsets
        // without the caller's buffer.
        return Document(std::string(text), std::move(root));
    } catch (const ParseError& e) {
        // Only ParseError is caught; any other exception from parsing propagates.
        return Failure{message_at(text, e.message, e.offset)};
    }
}

std::string describe_unexpected(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
        case Value::Kind::Unsigned: return fmt::format("integer `{}`", v.unsigned_value);
        case Value::Kind::Signed: return fmt::format("integer `{}`", v.signed_value);
        case Value::Kind::Float: return fmt::format("floating point `{}`", float_text(v.float_value));
        case Value::Kind::String: return "string " + debug_string(v.text);
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    // Reached only for a kind outside the listed enumerators.
    return "value";
}

namespace {
// Where a refusal about a whole value stands: after a scalar (it was read),
// at the opening bracket of an array or object (it was only looked at).
size_t refusal_offset(const Value& v) {
    // Offsets come from the parse, so they always lie inside the Document's text.
    return (v.kind == Value::Kind::Array || v.kind == Value::Kind::Object) ? v.begin : v.end;
}
}  // namespace

Failure Reader::error_at(std::string_view message, size_t offset) const {
    return Failure{doc_.message_at(message, offset)};
}

Failure Reader::invalid_type(const Value& v, std::string_view expected) const {
    return error_at(fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected), refusal_offset(v));
}

Failure Reader::invalid_value(const Value& v, std::string_view expected) const {
    return error_at(fmt::format("invalid value: {}, expected {}", describe_unexpected(v), expected), refusal_offset(v));
}

Result<bool> Reader::boolean(const Value& v) const {
    if (v.kind != Value::Kind::Bool) return invalid_type(v, "a boolean");
    return v.boolean;
}

Result<std::string> Reader::string(const Value& v) const {
    if (v.kind != Value::Kind::String) return invalid_type(v, "a string");
    return v.text;
}

Result<std::optional<std::string>> Reader::optional_string(const Value& v) const {
    if (v.kind == Value::Kind::Null) return std::optional<std::string>();
    if (v.kind != Value::Kind::String) return invalid_type(v, "a string");
    return std::optional<std::string>(v.text);
}

Result<uint64_t> Reader::u64(const Value& v) const {
    if (v.kind == Value::Kind::Unsigned) return v.unsigned_value;
    // A negative integer has the right type but a wrong value; a float or any other kind is a type
    // error. "-1" gives "invalid value: integer `-1`, expected u64".
    if (v.kind == Value::Kind::Signed) return invalid_value(v, "u64");
    return invalid_type(v, "u64");
}

Result<uint32_t> Reader::u32(const Value& v) const {
    if (v.kind == Value::Kind::Unsigned) {
        // Values up to 4294967295 pass, and anything larger is an invalid value, not an invalid
        // type.
        if (v.unsigned_value > std::numeric_limits<uint32_t>::max()) return invalid_value(v, "u32");
        return static_cast<uint32_t>(v.unsigned_value);
    }
    if (v.kind == Value::Kind::Signed) return invalid_value(v, "u32");
    return invalid_type(v, "u32");
}

Status Reader::sequence(const Value& v, const std::function<Status(const Value&)>& each) const {
    if (v.kind != Value::Kind::Array) return invalid_type(v, "a sequence");
    for (const Value& item : v.items) {
        // Stops at the first element whose callback fails and returns that failure unchanged.
        if (Status s = each(item); !s) return s;
    }
    return ok_status();
}

Result<std::vector<std::string>> Reader::string_list(const Value& v) const {
    std::vector<std::string> out;
    Status s = sequence(v, [&](const Value& item) -> Status {
        Result<std::string> text = string(item);
        if (!text) return text.take_failure();
        out.push_back(std::move(*text));
        return ok_status();
    });
    // On failure the strings collected so far are discarded.
    if (!s) return s.take_failure();
    return out;
}

// Each member key is looked up linearly among the fields. on_field runs as members are met, so it
// may already have run for earlier fields when a later duplicate or a missing field causes a
// refusal.
Status Reader::record(const Value& v, const RecordShape& shape,
                      const std::function<Status(size_t field, const Value&)>& on_field) const {
    const size_t count = shape.fields.size();
    if (v.kind == Value::Kind::Object) {
        std::vector<bool> seen(count, false);
        for (size_t m = 0; m < v.keys.size(); ++m) {
            size_t index = count;
            for (size_t f = 0; f < count; ++f) {
                if (shape.fields[f].key == v.keys[m]) {
                    index = f;
                    break;
                }
            }
            // Only known keys are checked for duplicates; an unknown key may repeat freely.
            if (index == count) continue;  // unknown member, skipped with its value
            if (seen[index]) {
                return error_at(fmt::format("duplicate field `{}`", shape.fields[index].key), v.key_ends[m]);
            }
            seen[index] = true;
            if (Status s = on_field(index, v.items[m]); !s) return s;
        }
        for (size_t f = 0; f < count; ++f) {
            if (shape.fields[f].required && !seen[f]) {
                // Required fields are checked only after all members, with the refusal placed
                // after the closing brace.
                return error_at(fmt::format("missing field `{}`", shape.fields[f].key), v.end);
            }
        }
        return ok_status();
    }
    if (v.kind == Value::Kind::Array && shape.positional) {
        for (size_t f = 0; f < count; ++f) {
            if (f < v.items.size()) {
                if (Status s = on_field(f, v.items[f]); !s) return s;
            } else if (shape.fields[f].required) {
                return error_at(fmt::format("invalid length {}, expected struct {} with {} elements", f, shape.name,
                                            count),
                                v.end);
            }
        }
        // Surplus elements are refused as trailing characters, placed after the first byte of the
        // first extra element.
        if (v.items.size() > count) return error_at("trailing characters", v.items[count].begin + 1);
        return ok_status();
    }
    // Reached for every kind other than an object, and for arrays when the shape is not
    // positional.
    return invalid_type(v, fmt::format("struct {}", shape.name));
}

Result<std::string> write_pretty(const OrderedJson& value) {
    try {
        // Indent of two spaces, non-ASCII output left unescaped, and the strict handler, so
        // invalid UTF-8 throws instead of being replaced.
        return value.dump(2, ' ', false, OrderedJson::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        std::string message = e.what();
        // The library prefixes its own error id ("[json.exception.type_error.316] ").
        if (!message.empty() && message.front() == '[') {
            const size_t close = message.find("] ");
            // A message of the form "[id] text" becomes "text"; a message without "] " is kept
            // whole.
            if (close != std::string::npos) message.erase(0, close + 2);
        }
        return Failure{message};
    }
}

}  // namespace tovik::json
