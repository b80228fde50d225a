/*
 * Parses a JSON text in one pass and reports each value, key and container end to a JsonVisitor,
 * each with a nesting depth, without building a tree. read_json drives a Reader, which pairs a
 * byte-level lexer with an iterative walker that keeps a stack of open arrays and objects instead
 * of recursing. When the Reader fails, read_json turns the failure into one message: recursion
 * limit, number out of range, text ending early, trailing characters, or the lexer or syntax
 * description. A line and column follow, worked out from the text. read_json calls the helpers
 * after the Reader only once the Reader has failed, to rescan the text for the position or for
 * what was left unfinished.
 */
#include "data/live/json_text.hpp"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <locale.h>
#include <vector>

#include "data/live/utf8_text.hpp"

namespace qx::data::live {

namespace {

// The JSON text read token by token, each value handed on as it is met.
// Nothing is kept of a value once it is handed on, so memory follows the
// nesting depth and the longest single string or number. Failures are
// described, and counted in bytes read, the way this library has always
// described them: the byte count includes the byte that failed, or one
// more than the text when it ended early.
class Reader {
public:
    // The text is held as a view and the visitor by reference, so both must outlive the Reader;
    // nothing resets pos_ or read_, so each Reader runs once.
    Reader(std::string_view text, JsonVisitor& out) : t_(text), out_(out) {}

    // True when the whole text is one value; otherwise failure() says why.
    bool run() {
        // value_tree expects token_ to already hold the first token of the value, so it is read
        // here.
        token_ = scan();
        if (!value_tree()) return false;
        // After one complete value only blanks may follow; any other token, a lexer error
        // included, yields "expected end of input", which read_json reports as trailing
        // characters.
        if (scan_next() != Token::End) return fail(syntax(Token::End, "value"));
        return true;
    }

    bool too_deep() const { return too_deep_; }
    bool out_of_range() const { return out_of_range_; }
    // Set only by fail(), so it stays 0 after a depth failure, which returns without calling
    // fail().
    std::size_t position() const { return failed_at_; }
    const std::string& message() const { return message_; }

private:
    // Unsigned, Integer and Float record which member of v_ number() filled; Uninitialized doubles
    // as "no expected token" in syntax(), and LiteralOrValue only ever appears as an expected
    // token.
    enum class Token : std::uint8_t {
        Uninitialized, True, False, Null, String, Unsigned, Integer, Float, BeginArray, BeginObject, EndArray,
        EndObject, NameSeparator, ValueSeparator, Error, End, LiteralOrValue
    };
    // get() widens each byte through unsigned char to 0..255, so this value never collides with a
    // real byte, NUL included.
    static constexpr int EOF_BYTE = -1;

    // All three number kinds share one name, so a message never shows how a number was stored.
    static const char* token_name(Token t) {
        switch (t) {
            case Token::Uninitialized: return "<uninitialized>";
            case Token::True: return "true literal";
            case Token::False: return "false literal";
            case Token::Null: return "null literal";
            case Token::String: return "string literal";
            case Token::Unsigned:
            case Token::Integer:
            case Token::Float: return "number literal";
            case Token::BeginArray: return "'['";
            case Token::BeginObject: return "'{'";
            case Token::EndArray: return "']'";
            case Token::EndObject: return "'}'";
            case Token::NameSeparator: return "':'";
            case Token::ValueSeparator: return "','";
            case Token::Error: return "<parse error>";
            case Token::End: return "end of input";
            case Token::LiteralOrValue: return "'[', '{', or a literal";
        }
        return "unknown token";
    }

    // ------------------------------------------------ bytes

    int get() {
        // A byte given back by unget() is counted again here; a read at the end of the text still
        // counts, which is how a failure at the end reaches one more than the text size.
        ++read_;
        if (unget_)
            unget_ = false;
        else
            current_ = pos_ < t_.size() ? static_cast<unsigned char>(t_[pos_++]) : EOF_BYTE;
        return current_;
    }
    // Only one byte can be given back: the flag makes the next get() return current_ again without
    // moving pos_.
    void unget() {
        unget_ = true;
        --read_;
    }

    // ------------------------------------------------ tokens

    Token scan() {
        // read_ is 0 only before the first byte, because unget() always follows a get(). Example:
        // for an empty text, skip_bom reads EOF and gives it back, then the loop below reads it
        // again, so End comes with read_ at 1.
        if (read_ == 0 && !skip_bom()) return lex_error("invalid BOM; must be 0xEF 0xBB 0xBF if given");
        // Leaves current_ on the first byte that is not one of the four JSON blanks, or on
        // EOF_BYTE.
        do get();
        while (current_ == ' ' || current_ == '\t' || current_ == '\n' || current_ == '\r');
        switch (current_) {
            case '[': return Token::BeginArray;
            case ']': return Token::EndArray;
            case '{': return Token::BeginObject;
            case '}': return Token::EndObject;
            case ':': return Token::NameSeparator;
            case ',': return Token::ValueSeparator;
            case 't': return literal("true", Token::True);
            case 'f': return literal("false", Token::False);
            case 'n': return literal("null", Token::Null);
            case '"': return string();
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': return number();
            case EOF_BYTE: return Token::End;
            default: return lex_error("invalid literal");  // a NUL byte included: it never ends the text
        }
    }

    bool skip_bom() {
        // The three bytes EF BB BF are taken as a mark; an EF followed by anything else fails here
        // rather than being lexed as a value.
        if (get() == 0xEF) return get() == 0xBB && get() == 0xBF;
        // A first byte other than EF is given back so that scan() reads it as usual.
        unget();
        return true;
    }

    Token lex_error(const char* what) {
        // Only the pointer is kept, so `what` must outlive the token: a string literal or
        // control_.
        lex_error_ = what;
        return Token::Error;
    }

    Token literal(std::string_view word, Token t) {
        // scan() already matched the first letter. Only the word's own bytes are checked, so in
        // "truex" the literal is true and the 'x' is then lexed as the next token.
        for (std::size_t i = 1; i < word.size(); ++i)
            if (get() != static_cast<unsigned char>(word[i])) return lex_error("invalid literal");
        return t;
    }

    // The rest of a multi-byte character whose first byte was just read:
    // each next byte must lie in its range.
    bool continuation(std::initializer_list<int> ranges) {
        // The lead byte is stored first; each (low, high) pair then bounds one more byte. A byte
        // out of range, EOF included, returns false with the partial character left in text_,
        // which the failing token discards.
        text_ += static_cast<char>(current_);
        for (auto r = ranges.begin(); r != ranges.end(); r += 2) {
            get();
            if (current_ < r[0] || current_ > r[1]) return false;
            text_ += static_cast<char>(current_);
        }
        return true;
    }

    static bool is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

    // The four hex digits after "\u", or -1.
    int code_unit() {
        // The digits are weighted 12, 8, 4 and 0 bits; "00e9" gives 0xE9. The first non-hex byte,
        // EOF included, gives -1.
        int cp = 0;
        for (int shift = 12; shift >= 0; shift -= 4) {
            get();
            if (!is_hex(current_)) return -1;
            // OR-ing 0x20 folds 'A'..'F' onto 'a'..'f', so both cases share one formula.
            const int d = current_ <= '9' ? current_ - '0' : (current_ | 0x20) - 'a' + 10;
            cp += d << shift;
        }
        return cp;
    }

    // Printable ASCII other than the quote and the backslash is copied as it stands; control bytes
    // and bytes from 0x80 up take the slower checked path.
    static bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    // Entered with current_ on the opening quote; the decoded text is built in text_.
    Token string() {
        static constexpr const char* CONTROL[32] = {
            "U+0000 (NUL) must be escaped to \\u0000", "U+0001 (SOH) must be escaped to \\u0001",
            "U+0002 (STX) must be escaped to \\u0002", "U+0003 (ETX) must be escaped to \\u0003",
            "U+0004 (EOT) must be escaped to \\u0004", "U+0005 (ENQ) must be escaped to \\u0005",
            "U+0006 (ACK) must be escaped to \\u0006", "U+0007 (BEL) must be escaped to \\u0007",
            "U+0008 (BS) must be escaped to \\u0008 or \\b", "U+0009 (HT) must be escaped to \\u0009 or \\t",
            "U+000A (LF) must be escaped to \\u000A or \\n", "U+000B (VT) must be escaped to \\u000B",
            "U+000C (FF) must be escaped to \\u000C or \\f", "U+000D (CR) must be escaped to \\u000D or \\r",
            "U+000E (SO) must be escaped to \\u000E", "U+000F (SI) must be escaped to \\u000F",
            "U+0010 (DLE) must be escaped to \\u0010", "U+0011 (DC1) must be escaped to \\u0011",
            "U+0012 (DC2) must be escaped to \\u0012", "U+0013 (DC3) must be escaped to \\u0013",
            "U+0014 (DC4) must be escaped to \\u0014", "U+0015 (NAK) must be escaped to \\u0015",
            "U+0016 (SYN) must be escaped to \\u0016", "U+0017 (ETB) must be escaped to \\u0017",
            "U+0018 (CAN) must be escaped to \\u0018", "U+0019 (EM) must be escaped to \\u0019",
            "U+001A (SUB) must be escaped to \\u001A", "U+001B (ESC) must be escaped to \\u001B",
            "U+001C (FS) must be escaped to \\u001C", "U+001D (GS) must be escaped to \\u001D",
            "U+001E (RS) must be escaped to \\u001E", "U+001F (US) must be escaped to \\u001F"};
        static constexpr const char* SURROGATE_PAIR =
            "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
        text_.clear();
        while (true) {
            // Runs of plain characters in one step (nothing is pending here:
            // the opening quote or the last character was taken whole).
            const std::size_t from = pos_;
            while (pos_ < t_.size() && plain(static_cast<unsigned char>(t_[pos_]))) ++pos_;
            if (pos_ != from) {
                text_.append(t_.data() + from, pos_ - from);
                // read_ moves by the bytes skipped, as though get() had read each one.
                read_ += pos_ - from;
            }
            get();
            // The read past the end leaves read_ at one more than the text size, which read_json
            // reports as EOF while parsing a string.
            if (current_ == EOF_BYTE) return lex_error("invalid string: missing closing quote");
            if (current_ == '"') return Token::String;
            // EOF is handled above, so current_ is 0..0x1F here and indexes CONTROL directly; the
            // message is kept in control_ so that lex_error_ can point into it.
            if (current_ < 0x20) {
                control_ = std::string("invalid string: control character ") + CONTROL[current_];
                return lex_error(control_.c_str());
            }
            if (current_ == '\\') {
                switch (get()) {
                    case '"': text_ += '"'; break;
                    case '\\': text_ += '\\'; break;
                    case '/': text_ += '/'; break;
                    case 'b': text_ += '\b'; break;
                    case 'f': text_ += '\f'; break;
                    case 'n': text_ += '\n'; break;
                    case 'r': text_ += '\r'; break;
                    case 't': text_ += '\t'; break;
                    case 'u': {
                        const int first = code_unit();
                        if (first < 0) return lex_error("invalid string: '\\u' must be followed by 4 hex digits");
                        unsigned cp = static_cast<unsigned>(first);
                        if (first >= 0xD800 && first <= 0xDBFF) {
                            // If the first byte is not a backslash, the second get() is skipped,
                            // so the failure counts the byte that broke the pair.
                            if (!(get() == '\\' && get() == 'u')) return lex_error(SURROGATE_PAIR);
                            const int second = code_unit();
                            if (second < 0) return lex_error("invalid string: '\\u' must be followed by 4 hex digits");
                            if (second < 0xDC00 || second > 0xDFFF) return lex_error(SURROGATE_PAIR);
                            // Example: 0xD83D and 0xDE00 give 0x360F400 + 0xDE00 - 0x35FDC00 =
                            // 0x1F600. The constant folds (0xD800 << 10) + 0xDC00 - 0x10000 into
                            // one step.
                            cp = (static_cast<unsigned>(first) << 10) + static_cast<unsigned>(second) - 0x35FDC00u;
                        } else if (first >= 0xDC00 && first <= 0xDFFF) {
                            return lex_error("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
                        }
                        // cp is either below 0x10000 and not a surrogate, or 0x10000..0x10FFFF
                        // from a pair.
                        append_utf8(text_, static_cast<char32_t>(cp));
                        break;
                    }
                    default: return lex_error("invalid string: forbidden character after backslash");
                }
                continue;
            }
            // The first byte of a multi-byte character (plain() took every other).
            bool ok;
            const int c = current_;
            // The ranges follow well-formed UTF-8. C0, C1 and F5..FF never lead; the second-byte
            // limits after E0 and F0 refuse overlong forms; ED refuses encoded surrogates; F4
            // stops at U+10FFFF. Example: ED A0 80 fails at A0.
            if (c >= 0xC2 && c <= 0xDF)
                ok = continuation({0x80, 0xBF});
            else if (c == 0xE0)
                ok = continuation({0xA0, 0xBF, 0x80, 0xBF});
            else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
                ok = continuation({0x80, 0xBF, 0x80, 0xBF});
            else if (c == 0xED)
                ok = continuation({0x80, 0x9F, 0x80, 0xBF});
            else if (c == 0xF0)
                ok = continuation({0x90, 0xBF, 0x80, 0xBF, 0x80, 0xBF});
            else if (c >= 0xF1 && c <= 0xF3)
                ok = continuation({0x80, 0xBF, 0x80, 0xBF, 0x80, 0xBF});
            else if (c == 0xF4)
                ok = continuation({0x80, 0x8F, 0x80, 0xBF, 0x80, 0xBF});
            else
                ok = false;
            if (!ok) return lex_error("invalid string: ill-formed UTF-8 byte");
        }
    }

    static bool digit(int c) { return c >= '0' && c <= '9'; }

    // Entered with current_ on '-' or a digit; each byte the state machine accepts is appended to
    // text_.
    Token number() {
        text_.clear();
        // A '-' turns the kind into Integer; a '.' or an exponent turns it into Float.
        Token type = Token::Unsigned;
        text_ += static_cast<char>(current_);
        enum { Minus, Zero, Any1, Decimal1, Decimal2, Exponent, Sign, Any2, Done } state =
            current_ == '-' ? Minus : current_ == '0' ? Zero : Any1;
        while (state != Done) {
            const int c = get();
            switch (state) {
                case Minus:
                    type = Token::Integer;
                    if (!digit(c)) return lex_error("invalid number; expected digit after '-'");
                    state = c == '0' ? Zero : Any1;
                    break;
                case Zero:
                case Any1:
                    if (state == Any1 && digit(c))
                        state = Any1;
                    else if (c == '.')
                        state = Decimal1;
                    else if (c == 'e' || c == 'E')
                        state = Exponent;
                    else
                        state = Done;
                    break;
                case Decimal1:
                    type = Token::Float;
                    if (!digit(c)) return lex_error("invalid number; expected digit after '.'");
                    state = Decimal2;
                    break;
                case Decimal2:
                    if (digit(c))
                        state = Decimal2;
                    else if (c == 'e' || c == 'E')
                        state = Exponent;
                    else
                        state = Done;
                    break;
                case Exponent:
                    type = Token::Float;
                    if (c == '+' || c == '-')
                        state = Sign;
                    else if (digit(c))
                        state = Any2;
                    else
                        return lex_error("invalid number; expected '+', '-', or digit after exponent");
                    break;
                case Sign:
                    if (!digit(c)) return lex_error("invalid number; expected digit after exponent sign");
                    state = Any2;
                    break;
                case Any2:
                    state = digit(c) ? Any2 : Done;
                    break;
                case Done: break;
            }
            // The byte that ended the number is not stored.
            if (state != Done) text_ += static_cast<char>(c);
        }
        // The next scan() then sees that byte; in "12," that is the ','.
        unget();  // the byte after the number
        // Integers first; one beyond 64 bits is read as a double.
        errno = 0;
        // errno is cleared above because strtoull and strtoll report overflow only through ERANGE.
        // Example: 18446744073709551616 (2^64) overflows strtoull, so it falls through and becomes
        // the double 1.8446744073709552e19; below -2^63, a negative number does the same.
        if (type == Token::Unsigned) {
            const unsigned long long u = std::strtoull(text_.c_str(), nullptr, 10);
            if (errno == 0) {
                v_.unsigned_integer = u;
                return Token::Unsigned;
            }
        } else if (type == Token::Integer) {
            const long long i = std::strtoll(text_.c_str(), nullptr, 10);
            if (errno == 0) {
                v_.integer = i;
                return Token::Integer;
            }
        }
        // The C numeric locale makes '.' the decimal point whatever the process locale is.
        // Overflow gives infinity, which value_tree rejects, e.g. 1e400.
        v_.number = strtod_l(text_.c_str(), nullptr, c_numeric());
        return Token::Float;
    }

    static locale_t c_numeric() {
        // Created on first use and kept for the life of the process.
        static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        return c;
    }

    // ------------------------------------------------ values

    Token scan_next() { return token_ = scan(); }

    // "syntax error while parsing {context} - {what went wrong}; expected {token}".
    std::string syntax(Token expected, const char* context) const {
        // A lexer error puts its own description where "unexpected ..." would go. Example: "[1 2]"
        // gives "syntax error while parsing array - unexpected number literal; expected ']'",
        // failing at byte 4.
        std::string m = std::string("syntax error while parsing ") + context + " - ";
        if (token_ == Token::Error)
            m += lex_error_;
        else
            m += std::string("unexpected ") + token_name(token_);
        // Uninitialized leaves out the "expected" part.
        if (expected != Token::Uninitialized) m += std::string("; expected ") + token_name(expected);
        return m;
    }

    bool fail(std::string message) {
        // read_ here counts the failing byte, or reaches one more than the text size when the text
        // ended early.
        failed_at_ = read_;
        message_ = std::move(message);
        return false;
    }

    bool deeper() {
        // open_ holds the containers already open, so the one being started is level open_.size()
        // + 1. Level JSON_MAX_DEPTH + 1 fails even when that container is empty; read_json then
        // finds its bracket itself.
        if (open_.size() + 1 > JSON_MAX_DEPTH) {
            too_deep_ = true;
            return false;
        }
        return true;
    }

    bool key() {
        // The object was pushed before its first key, so a key gets the same depth as its value,
        // one more than the object's.
        out_.key(open_.size(), text_);
        return true;
    }

    // One whole value, the current token its first.
    bool value_tree() {
        // Containers push onto open_ and loop back with their first member's token already read;
        // scalars leave the switch and fall into the code after it, which looks for what follows a
        // value.
        bool after_value = false;  // a value just ended: look for what follows it
        while (true) {
            if (!after_value) {
                // The depth of a value is the number of containers around it; the visitor's end()
                // for a container gets the same depth as that container's value().
                const std::size_t depth = open_.size();
                switch (token_) {
                    case Token::BeginObject:
                        if (!deeper()) return false;
                        v_.type = JsonType::Object;
                        out_.value(depth, v_);
                        // An empty object is reported as value then end, with nothing pushed.
                        if (scan_next() == Token::EndObject) {
                            out_.end(depth);
                            break;
                        }
                        if (token_ != Token::String) return fail(syntax(Token::String, "object key"));
                        open_.push_back(false);
                        key();
                        if (scan_next() != Token::NameSeparator)
                            return fail(syntax(Token::NameSeparator, "object separator"));
                        scan_next();
                        continue;
                    case Token::BeginArray:
                        if (!deeper()) return false;
                        v_.type = JsonType::Array;
                        out_.value(depth, v_);
                        // An empty array is reported as value then end, with nothing pushed.
                        if (scan_next() == Token::EndArray) {
                            out_.end(depth);
                            break;
                        }
                        // token_ already holds the first element, which the next pass through the
                        // loop handles.
                        open_.push_back(true);
                        continue;
                    case Token::Float:
                        // Only a strtod overflow yields a Float that is not finite.
                        if (!std::isfinite(v_.number)) {
                            out_of_range_ = true;
                            return fail("number out of range");
                        }
                        v_.type = JsonType::Float;
                        out_.value(depth, v_);
                        break;
                    case Token::False:
                    case Token::True:
                        v_.type = JsonType::Boolean;
                        v_.boolean = token_ == Token::True;
                        out_.value(depth, v_);
                        break;
                    case Token::Null:
                        v_.type = JsonType::Null;
                        out_.value(depth, v_);
                        break;
                    case Token::Integer:
                        v_.type = JsonType::Integer;
                        out_.value(depth, v_);
                        break;
                    case Token::Unsigned:
                        v_.type = JsonType::Unsigned;
                        out_.value(depth, v_);
                        break;
                    case Token::String:
                        v_.type = JsonType::String;
                        v_.text.swap(text_);  // the visitor may take it; the next token starts afresh
                        out_.value(depth, v_);
                        break;
                    // A lexer error is reported without an expected token; a structural token
                    // where a value belongs, such as the ']' in "[1,]", falls to the default case.
                    case Token::Error: return fail(syntax(Token::Uninitialized, "value"));
                    default: return fail(syntax(Token::LiteralOrValue, "value"));
                }
            }
            after_value = false;
            // At the top level the value is done; token_ is still its last token, and run() reads
            // the next one.
            if (open_.empty()) return true;
            // After an element, ',' leads to the next element and ']' closes the array.
            if (open_.back()) {  // in an array
                if (scan_next() == Token::ValueSeparator) {
                    scan_next();
                    continue;
                }
                if (token_ != Token::EndArray) return fail(syntax(Token::EndArray, "array"));
                open_.pop_back();
                out_.end(open_.size());
                // The closed array is itself a finished value, so the next pass skips the switch
                // and checks the separator of the enclosing container.
                after_value = true;
                continue;
            }
            // After a member's value, ',' must be followed by a key and then ':', and '}' closes
            // the object.
            if (scan_next() == Token::ValueSeparator) {  // in an object
                if (scan_next() != Token::String) return fail(syntax(Token::String, "object key"));
                key();
                if (scan_next() != Token::NameSeparator) return fail(syntax(Token::NameSeparator, "object separator"));
                scan_next();
                continue;
            }
            if (token_ != Token::EndObject) return fail(syntax(Token::EndObject, "object"));
            open_.pop_back();
            out_.end(open_.size());
            // As with arrays, the closed object counts as a finished value of its parent.
            after_value = true;
        }
    }

    // A view only: the caller's text must stay alive for the whole run.
    std::string_view t_;
    JsonVisitor& out_;
    std::size_t pos_ = 0;   // the next byte to read
    std::size_t read_ = 0;  // bytes read, as failures count them
    // The last byte read, or EOF_BYTE once the text is used up.
    int current_ = EOF_BYTE;
    bool unget_ = false;
    Token token_ = Token::Uninitialized;
    // Points at a string literal or at control_, never at a temporary.
    const char* lex_error_ = "";
    std::string control_;     // the description of a raw control byte in a string
    std::string text_;        // the string or number being read
    // Reused for every value; only the member for its type is set each time, so the other members
    // keep older contents.
    JsonValue v_;
    std::vector<bool> open_;  // the open arrays (true) and objects (false)
    bool too_deep_ = false, out_of_range_ = false;
    std::size_t failed_at_ = 0;
    std::string message_;
};

// The byte offset just past the bracket that opens nesting level `level`
// (the text before it is valid JSON, so strings are tracked simply).
std::size_t deep_bracket_end(std::string_view t, std::size_t level) {
    // Brackets are counted only outside strings; level is 1-based, the outermost bracket being
    // level 1. Example: for "[[[" and level 2 the result is 2, which json_position_of reports as
    // column 2. If the level is never reached, the text size is returned.
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth == level) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return t.size();
}

// " at line {} column {}" once the whole text is read: the line after the
// last line break, and the bytes on it.
std::string end_position(std::string_view t) {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == '\n') ++line, line_start = i + 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(t.size() - line_start);
}

bool is_structural(char c) {
    // The quote is included because it also ends a number or literal.
    return c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':' || c == '"';
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What was being read when a text that is valid so far ended: "a list", "an
// object", "a string" or "a value" (a value was due, or one was cut short).
const char* unfinished(std::string_view t) {
    // What the innermost open array or object (or the top level) expects next.
    enum class Next { Value, ListFirst, ListMore, ObjectFirst, ObjectKey, Colon, ObjectMore, Done };
    // The brackets of the arrays and objects still open, innermost last.
    std::vector<char> open;
    Next next = Next::Value;
    bool in_string = false, escaped = false, key = false;
    std::string_view scalar;  // a number or literal being read
    std::size_t scalar_start = 0;
    // After a value, what comes next depends only on the innermost open container.
    const auto value_done = [&] {
        if (open.empty())
            next = Next::Done;
        else
            next = open.back() == '[' ? Next::ListMore : Next::ObjectMore;
    };
    // A literal counts as complete only when spelled out in full, and a number only when it ends
    // in a digit, so "-", "1." and "1e" are unfinished.
    const auto scalar_complete = [](std::string_view s) {
        if (s == "true" || s == "false" || s == "null") return true;
        return !s.empty() && s.back() >= '0' && s.back() <= '9';
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
                if (key)
                    next = Next::Colon;
                else
                    value_done();
            }
            continue;
        }
        if (!scalar.empty()) {  // a scalar runs until a blank or a structural character
            if (!is_blank(c) && !is_structural(c)) {
                // The scalar grows from its first byte to the current one.
                scalar = t.substr(scalar_start, i + 1 - scalar_start);
                continue;
            }
            scalar = {};
            value_done();
        }
        if (is_blank(c)) continue;
        switch (c) {
            case '[':
                open.push_back('[');
                next = Next::ListFirst;
                break;
            case '{':
                open.push_back('{');
                next = Next::ObjectFirst;
                break;
            case ']':
            case '}':
                if (!open.empty()) open.pop_back();
                value_done();
                break;
            case ',':
                // After an object member, a comma calls for a key; in a list, or anywhere else, it
                // calls for a value.
                next = next == Next::ObjectMore ? Next::ObjectKey : Next::Value;
                break;
            case ':':
                next = Next::Value;
                break;
            case '"':
                in_string = true;
                // A string is a key only where the object awaits a key.
                key = next == Next::ObjectFirst || next == Next::ObjectKey;
                break;
            default:
                scalar_start = i;
                scalar = t.substr(i, 1);
        }
    }
    // Examples: "{\"a\"" gives "an object", "{\"a\":" gives "a value", "[1" gives "a list", and
    // "[tr" gives "a value".
    if (in_string) return "a string";
    if (!scalar.empty()) {
        if (!scalar_complete(scalar)) return "a value";
        value_done();
    }
    switch (next) {
        case Next::ListFirst:
        case Next::ListMore: return "a list";
        case Next::ObjectFirst:
        case Next::Colon:
        case Next::ObjectMore: return "an object";
        default: return "a value";  // a value was due (after ":" or ",", or nothing yet)
    }
}

}  // namespace

// Describes one value for messages: numbers and strings are spelled by `spelling`, arrays are
// named "sequence" and objects "map".
std::string json_unexpected(const JsonValue& v, const JsonValueSpelling& spelling) {
    switch (v.type) {
        case JsonType::Null: return "null";
        case JsonType::Boolean: return std::string("boolean `") + (v.boolean ? "true" : "false") + "`";
        case JsonType::Integer: return "integer `" + std::to_string(v.integer) + "`";
        case JsonType::Unsigned: return "integer `" + std::to_string(v.unsigned_integer) + "`";
        case JsonType::Float: return "floating point `" + spelling.number(v.number) + "`";
        case JsonType::String: return "string " + spelling.text(v.text);
        case JsonType::Array: return "sequence";
        case JsonType::Object: return "map";
    }
    return "value";
}

std::string json_position_of(std::string_view t, std::size_t index) {
    if (index > t.size()) index = t.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i + 1 < index; ++i)
        if (t[i] == '\n') ++line, line_start = i + 1;
    const std::size_t column = index == 0 ? 0 : index - line_start;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Returns nothing on success, otherwise one message ending in a position.
std::optional<std::string> read_json(std::string_view text, JsonVisitor& visitor) {
    // The reader would pass over a byte-order mark; only blanks may come first.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return "expected value" + json_position_of(text, 1);
    Reader reader(text, visitor);
    if (reader.run()) return std::nullopt;
    // Checked first, because a depth failure never records a position in the Reader.
    if (reader.too_deep())
        return "recursion limit exceeded" + json_position_of(text, deep_bracket_end(text, JSON_MAX_DEPTH + 1));
    if (reader.out_of_range()) return "number out of range" + json_position_of(text, reader.position());
    // A failure one byte past the text means the text ended while a value
    // was still open.
    if (reader.position() > text.size()) return std::string("EOF while parsing ") + unfinished(text) + end_position(text);
    const std::string& what = reader.message();
    if (what.find("expected end of input") != std::string::npos && what.find("unexpected end of input") == std::string::npos)
        return "trailing characters" + json_position_of(text, reader.position());
    return utf8_lossy(what) + json_position_of(text, reader.position());
}

}  // namespace qx::data::live
