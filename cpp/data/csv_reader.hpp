// A CSV record reader over text held in memory: comma-separated, fields may be
// enclosed in double quotes (a doubled quote inside stands for one), no
// escape character, no comments, records end at CR, LF or CR LF, and line
// ends where a record would start are skipped. Each record reports where its
// reading began (record number, 1-based line, 0-based byte), which is what
// error texts quote.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::data {

struct CsvPosition {
    std::uint64_t record = 0;
    std::uint64_t line = 1;
    std::uint64_t byte = 0;
};

// What one read found: a record, the end of the text, or a quoted field
// still open when the text ends (the record it opens in is not given out).
enum class CsvRead { Record, End, UnclosedQuote };

class CsvRecordReader {
public:
    explicit CsvRecordReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()), base_(p_) {}

    // Reads the next record into `fields` (views valid until the next call).
    // `pos` is where reading began; after UnclosedQuote, `open_quote_byte()`
    // is where the quote that never closes stands.
    CsvRead next(std::vector<std::string_view>& fields, CsvPosition& pos);
    std::uint64_t open_quote_byte() const { return open_quote_; }

private:
    const char* p_;
    const char* end_;
    const char* base_;
    std::uint64_t line_ = 1;
    std::uint64_t record_ = 0;
    bool after_cr_ = false;  // the last record ended at a CR; an LF right after it belongs to it
    std::uint64_t open_quote_ = 0;
    // A quoted field, gathered in buf_ at `offset`; the others are read in place.
    struct Span {
        std::size_t index;
        std::size_t offset;
        std::size_t size;
    };
    std::string buf_;
    std::vector<Span> quoted_;
};

// Strips Unicode White_Space from both ends of a UTF-8 text.
std::string_view trim_white_space_slow(std::string_view s);
inline std::string_view trim_white_space(std::string_view s) {
    const auto plain = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u > ' ' && u < 0x80;
    };
    if (!s.empty() && plain(s.front()) && plain(s.back())) return s;  // the usual field
    return trim_white_space_slow(s);
}

// Drops one leading UTF-8 byte-order mark (EF BB BF).
std::string_view skip_utf8_bom(std::string_view s);

}  // namespace qx::data
