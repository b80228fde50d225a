// "Name(a=1, b=0.5)" printed forms.
#pragma once
#include <cstdint>
#include <string>

#include "core/numeric.hpp"

namespace qx {

// Builds "Name(key=value, ...)" text: the constructor writes the name and "(", each field call
// appends one pair through raw, and str() closes it. For example,
// ReprBuilder("Ema").field("period", std::uint64_t{10}).field("alpha", 0.5).str() gives
// "Ema(period=10, alpha=0.5)".
class ReprBuilder {
public:
    explicit ReprBuilder(const char* name) : s_(name) { s_ += '('; }
    ReprBuilder& field(const char* key, std::uint64_t v) { return raw(key, std::to_string(v)); }
    ReprBuilder& field(const char* key, std::int64_t v) { return raw(key, std::to_string(v)); }
    ReprBuilder& field(const char* key, std::uint32_t v) { return raw(key, std::to_string(v)); }
    ReprBuilder& field(const char* key, std::int32_t v) { return raw(key, std::to_string(v)); }
    ReprBuilder& field(const char* key, double v) { return raw(key, format_double(v)); }
    ReprBuilder& field(const char* key, bool v) { return raw(key, v ? "true" : "false"); }
    ReprBuilder& raw(const char* key, const std::string& text) {
        // first_ holds the separator back until a pair has been written, so no ", " follows "(".
        if (!first_) s_ += ", ";
        first_ = false;
        s_ += key;
        s_ += '=';
        s_ += text;
        return *this;
    }
    // Appends ")" to a copy, so the builder can still take fields and str() can be called again.
    std::string str() const { return s_ + ')'; }

private:
    std::string s_;
    bool first_ = true;
};

}  // namespace qx
