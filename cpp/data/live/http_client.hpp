// One HTTP(S) GET with redirects, on an event loop of its own run on the
// caller's thread (name resolution too). Used by the historical fetch; the
// settings are fixed by its caller, the timeouts shortened only by tests.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "data/data_error.hpp"

namespace qx::data::live {

struct HttpSettings {
    std::chrono::milliseconds connect_timeout{30000};  // TCP connect and TLS handshake together
    std::chrono::milliseconds read_timeout{30000};     // longest silence while writing or reading
    unsigned max_redirects = 5;
    std::uint64_t max_body = 10485760;                 // bytes kept; more fails with kind Io
};

struct HttpResponse {
    unsigned status = 0;
    std::string body;
};

// Follows redirects within http and https (never from https down to http) and
// reads no proxy setting. Interim (1xx) responses are passed over; a body in a
// transfer coding other than chunked alone is refused. Failures of the request and a final status of 400
// or above are kind Http ("{url}: status code {n}", "{url}: Connection Failed:
// ..."); an oversized body or a failed body read is kind Io.
std::optional<DataError> http_get(const std::string& url, const HttpSettings& settings, HttpResponse& out);

}  // namespace qx::data::live
