// The TLS client of the network sources (OpenSSL 3): one process-wide
// initialisation, a new client context for every connection attempt and every
// fetch, and per connection the server name and the certificate check.
#pragma once
#include <string>
#include <vector>

#include "data/live/url.hpp"

struct ssl_ctx_st;
struct ssl_st;

namespace qx::data::live {

// A client context: TLS 1.2 at least, the fixed cipher list, peer
// verification against OpenSSL's default verify paths and the trust store
// found once per process. nullptr with `error` set (OpenSSL's description)
// when it cannot be built. The caller owns it (SSL_CTX_free).
ssl_ctx_st* new_client_context(std::string& error);

// Per connection: a domain name is sent as the server name and must match the
// certificate (no partial wildcards); an IPv4 or IPv6 literal sends no server
// name and must match the certificate's IP address.
bool configure_tls_peer(ssl_st* ssl, const Url& url, std::string& error);

// The pending OpenSSL errors as one text (the queue is emptied), with the
// certificate verification result of `ssl` when it failed.
std::string tls_error_text(ssl_st* ssl = nullptr);

// Trust-store probe result (made once per process, on first use).
struct TrustStore {
    std::string bundle_file;             // empty: none found
    std::vector<std::string> directories;
};
const TrustStore& trust_store();

}  // namespace qx::data::live
