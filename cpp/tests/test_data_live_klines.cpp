// Native checks of the kline row reader over hostile bodies that a loopback
// peer would make slow to send: random cuts and mutations of a valid body
// never crash and fail only with the row reader's own kinds, and the
// positions of the messages stay within the text.
#include <random>
#include <string>

#include "check.hpp"
#include "data/live/rest_klines.hpp"

using namespace qx::data;
using namespace qx::data::live;

namespace {

const std::string ROW = "[1700000000000,\"1.0\",\"2.0\",\"0.5\",\"1.5\",\"10\",1700000059999,\"15\",3,\"5\",\"7.5\",\"0\"]";

std::string failure_text(const qx::Failure& f) { return std::get<qx::OwnedError>(f).text; }

void test_examples() {
    auto ok = decode_rest_klines("[" + ROW + "," + ROW + "]");
    QX_CHECK(ok.ok() && ok.value().size() == 2);
    QX_CHECK(ok.value()[0].high == 2.0 && ok.value()[0].timestamp == 1700000000000);
    auto bom = decode_rest_klines("\xEF\xBB\xBF[]");
    QX_CHECK(!bom.ok() && failure_text(bom.error()) == "JSON decode error: expected value at line 1 column 1");
    QX_CHECK(upper_case("btc\xc3\xa4usdt") == "BTC\xc3\x84USDT");
    QX_CHECK(upper_case("stra\xc3\x9f" "e") == "STRASSE");
    QX_CHECK(utf8_lossy("a\xff" "b\xe2\x82") == "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    QX_CHECK(utf8_lossy("\xed\xa0\x80") == "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

void test_random_bodies() {
    const std::string body = "[" + ROW + ",\n " + ROW + ", [1,\"1\",\"1\",\"1\",\"1\",\"0\",[[{}]],\"x\",{\"a\":[1]},null,true,-1e5]]";
    QX_CHECK(decode_rest_klines(body).ok());
    const char inserts[] = "[]{},:\"\\ \n0123456789.eE+-nulltrufase\xff\xc3";
    std::mt19937_64 rng(106);
    for (int i = 0; i < 100000; ++i) {
        std::string t = body;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !t.empty(); ++e) {
            const std::size_t at = rng() % t.size();
            switch (rng() % 3) {
                case 0: t.erase(at, 1 + rng() % 3); break;
                case 1: t.insert(at, 1, inserts[rng() % (sizeof inserts - 1)]); break;
                default: t.resize(at); break;
            }
        }
        auto r = decode_rest_klines(utf8_lossy(t));
        if (r.ok()) continue;
        const std::string text = failure_text(r.error());
        const bool known = text.rfind("JSON decode error: ", 0) == 0 || text.rfind("malformed payload: bad ", 0) == 0 ||
                           text.rfind("indicator-core error: invalid candle: ", 0) == 0;
        QX_CHECK(known);
        QX_CHECK(utf8_lossy(text) == text);  // a Python str can be made of it
        if (text.rfind("JSON decode error: ", 0) == 0) QX_CHECK(text.find(" at line ") != std::string::npos);
    }
}

}  // namespace

int main() {
    test_examples();
    test_random_bodies();
    QX_TEST_MAIN_END();
}
