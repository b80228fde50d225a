#include "data/csv_reader.hpp"

#include <cstring>

namespace qx::data {

namespace {
inline bool is_term(char c) { return c == '\r' || c == '\n'; }

inline void put(std::vector<std::string_view>& fields, std::size_t i, std::string_view v) {
    if (i == fields.size())
        fields.push_back(v);
    else
        fields[i] = v;
}

// Length of the White_Space character that starts at s[i] (0 if none).
std::size_t space_at(std::string_view s, std::size_t i) {
    const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = u(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    const std::size_t left = s.size() - i;
    if (c == 0xC2 && left >= 2) return (u(i + 1) == 0x85 || u(i + 1) == 0xA0) ? 2 : 0;
    if (c == 0xE1 && left >= 3) return (u(i + 1) == 0x9A && u(i + 2) == 0x80) ? 3 : 0;
    if (c == 0xE2 && left >= 3) {
        const unsigned char b = u(i + 1), d = u(i + 2);
        if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
        if (b == 0x81 && d == 0x9F) return 3;
        return 0;
    }
    if (c == 0xE3 && left >= 3) return (u(i + 1) == 0x80 && u(i + 2) == 0x80) ? 3 : 0;
    return 0;
}

// Length of the White_Space character that ends at s[end - 1] (0 if none).
std::size_t space_before(std::string_view s, std::size_t end) {
    const unsigned char c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    for (std::size_t len = 2; len <= 3 && len <= end; ++len)
        if (space_at(s, end - len) == len) return len;
    return 0;
}
}  // namespace

std::string_view trim_white_space_slow(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e) {
        const std::size_t k = space_at(s, b);
        if (k == 0 || b + k > e) break;
        b += k;
    }
    while (e > b) {
        const std::size_t k = space_before(s.substr(0, e), e);
        if (k == 0 || e - k < b) break;
        e -= k;
    }
    return s.substr(b, e - b);
}

std::string_view skip_utf8_bom(std::string_view s) {
    if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
        static_cast<unsigned char>(s[2]) == 0xBF)
        return s.substr(3);
    return s;
}

CsvRead CsvRecordReader::next(std::vector<std::string_view>& fields, CsvPosition& pos) {
    pos = CsvPosition{record_, line_, static_cast<std::uint64_t>(p_ - base_)};
    const char* p = p_;
    const char* const end = end_;
    if (after_cr_) {
        after_cr_ = false;
        if (p < end && *p == '\n') ++p, ++line_;
    }
    while (p < end && is_term(*p)) {
        if (*p == '\n') ++line_;
        ++p;
    }
    if (p == end) {
        p_ = p;
        return CsvRead::End;
    }
    buf_.clear();
    quoted_.clear();
    std::size_t n = 0;
    for (;;) {
        // One field, starting at p (p < end, or p == end after a trailing comma).
        if (p < end && *p == '"') {
            // Quoted: the text between the quotes, doubled quotes as one, and
            // any text after the closing quote, gathered in the record's buffer.
            const std::size_t from = buf_.size();
            const char* const opened = p;
            ++p;
            for (;;) {
                const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                const char* stop = q ? q : end;
                for (const char* k = p; k < stop; ++k) line_ += (*k == '\n');
                buf_.append(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (p == end) {
                    // The text ends inside the quotes: whatever followed the
                    // quote would otherwise be swallowed into this one field.
                    p_ = p;
                    open_quote_ = static_cast<std::uint64_t>(opened - base_);
                    return CsvRead::UnclosedQuote;
                }
                ++p;  // the quote
                if (p < end && *p == '"') {
                    buf_.push_back('"');
                    ++p;
                    continue;
                }
                const char* k = p;
                while (k < end && *k != ',' && !is_term(*k)) ++k;
                buf_.append(p, static_cast<std::size_t>(k - p));
                p = k;
                break;
            }
            quoted_.push_back(Span{n, from, buf_.size() - from});
            put(fields, n++, std::string_view());
        } else {
            // Unquoted: read in place.
            const char* k = p;
            while (k < end && *k != ',' && !is_term(*k)) ++k;
            put(fields, n++, std::string_view(p, static_cast<std::size_t>(k - p)));
            p = k;
        }
        if (p == end) break;
        if (*p == ',') {
            ++p;
            continue;  // a comma at the very end leaves one more, empty field
        }
        // A line end closes the record; an LF after a CR is taken by the next read.
        if (*p == '\n')
            ++line_;
        else
            after_cr_ = true;
        ++p;
        break;
    }
    p_ = p;
    ++record_;
    fields.resize(n);
    for (const Span& f : quoted_) fields[f.index] = std::string_view(buf_.data() + f.offset, f.size);
    return CsvRead::Record;
}

}  // namespace qx::data
