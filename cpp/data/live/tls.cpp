/*
 * Builds OpenSSL client contexts and sets the per-connection peer check. new_client_context runs
 * the one-time library setup, then adds options, the cipher list, peer verification, OpenSSL's
 * default verify paths, the locations from trust_store and a TLS 1.2 floor. configure_tls_peer
 * then sets, on each SSL object, the name or address the certificate must match. tls_error_text
 * empties OpenSSL's error queue into one message, so each failure path calls it right after the
 * failing call.
 */
#include "data/live/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace qx::data::live {

namespace {

constexpr const char* CIPHERS = "DEFAULT:!aNULL:!eNULL:!MD5:!3DES:!DES:!RC4:!IDEA:!SEED:!aDSS:!SRP:!PSK";

// A null or empty path counts as absent, so an unset variable or one set to "" is skipped without
// calling stat. stat succeeds for directories as well as files.
bool exists(const char* path) {
    struct stat st;
    return path && *path && ::stat(path, &st) == 0;
}

void init_openssl_once() {
    // Error strings for the messages; OpenSSL's configuration file is read
    // as it is by default. Thread-safe inside OpenSSL; done once anyway.
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

}  // namespace

const TrustStore& trust_store() {
    // Probed once, through C++'s thread-safe static initialisation, so later changes to the
    // environment are not seen. SSL_CERT_FILE comes before the fixed bundle list, and the first
    // bundle found ends the search. SSL_CERT_DIR comes first among directories, and every fixed
    // directory that exists is added after it.
    static const TrustStore store = [] {
        TrustStore t;
        if (const char* f = std::getenv("SSL_CERT_FILE"); exists(f)) t.bundle_file = f;
        if (const char* d = std::getenv("SSL_CERT_DIR"); exists(d)) t.directories.emplace_back(d);
        if (t.bundle_file.empty()) {
            for (const char* f : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                                  "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem", "/etc/pki/tls/cacert.pem",
                                  "/etc/ssl/cert.pem", "/opt/etc/ssl/certs/ca-certificates.crt",
                                  "/etc/ssl/certs/cacert.pem"}) {
                if (exists(f)) {
                    t.bundle_file = f;
                    break;
                }
            }
        }
        for (const char* d : {"/etc/ssl/certs", "/etc/pki/tls/certs", "/etc/security/certificates"})
            if (exists(d)) t.directories.emplace_back(d);
        return t;
    }();
    return store;
}

std::string tls_error_text(ssl_st* ssl) {
    std::string text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        if (!text.empty()) text += ", ";
        text += buf;
    }
    // The verify result is added even when the queue was empty, so a handshake refused only over
    // the certificate still has a reason. X509_V_OK adds nothing.
    if (ssl) {
        const long v = SSL_get_verify_result(ssl);
        if (v != X509_V_OK) {
            if (!text.empty()) text += ": ";
            text += "certificate verify failed: ";
            text += X509_verify_cert_error_string(v);
        }
    }
    if (text.empty()) text = "unknown TLS failure";
    return text;
}

ssl_ctx_st* new_client_context(std::string& error) {
    init_openssl_once();
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_method());
    // Every failure frees the partly built context, so a nullptr return holds nothing to free and
    // `error` carries the queued text.
    auto fail = [&]() -> ssl_ctx_st* {
        error = tls_error_text();
        if (ctx) SSL_CTX_free(ctx);
        return nullptr;
    };
    if (!ctx) return fail();
    SSL_CTX_set_options(ctx, (SSL_OP_ALL & ~SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS) | SSL_OP_NO_COMPRESSION | SSL_OP_NO_SSLv3);
    // AUTO_RETRY makes reads carry on past handshake records instead of reporting a want-read. The
    // two write modes let a partial write resume from a different buffer address.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_AUTO_RETRY |
                              SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) return fail();
    if (SSL_CTX_set_cipher_list(ctx, CIPHERS) != 1) return fail();
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const TrustStore& t = trust_store();
    // A location that does not load is passed over.
    if (!t.bundle_file.empty() && SSL_CTX_load_verify_locations(ctx, t.bundle_file.c_str(), nullptr) != 1)
        ERR_clear_error();
    for (const auto& d : t.directories)
        if (SSL_CTX_load_verify_locations(ctx, nullptr, d.c_str()) != 1) ERR_clear_error();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return fail();
    return ctx;
}

bool configure_tls_peer(ssl_st* ssl, const Url& url, std::string& error) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    bool ok;
    if (url.host_kind == HostKind::Ipv4 || url.host_kind == HostKind::Ipv6) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(param, url.connect_host().c_str()) == 1;
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1 &&
             X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size()) == 1;
    }
    if (!ok) error = tls_error_text();
    return ok;
}

}  // namespace qx::data::live
