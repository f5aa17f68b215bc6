/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and writes them
 * as PEM files for servers and clients that take paths. Make creates the authority first, because
 * the server certificate needs its name, key identifier and private key. The authority's key stays
 * in memory and is gone once Make returns. Instance runs this once per process and removes the
 * folder at exit.
 */
#include "TestCa.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace brenmark::test {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Check(key != nullptr, "key");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the certificates that values such as "hash" and "keyid:always" are
    // computed from.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the original is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed and becomes an authority; otherwise it becomes
// a server certificate signed with issuerKey.
CertPtr NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    CertPtr cert(X509_new(), &X509_free);
    // X.509 versions count from zero, so 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so a small clock difference does not make it "not yet valid"; it
    // ends 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (!issuer) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The hash is taken from the public key, which must be set by now. The server
        // certificate's authority key identifier is later copied from this extension.
        AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the host they connect to against these names, so a test URL must use
        // localhost or 127.0.0.1.
        AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all fields and extensions. X509_sign returns
    // the signature's size, hence the test for more than zero.
    Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

template <class F>
void WritePem(const std::string& path, F write) {
    FILE* f = std::fopen(path.c_str(), "w");
    Check(f != nullptr, "open");
    const bool ok = write(f);
    // Closed before the check, so a failed write does not leak the handle when Check throws.
    std::fclose(f);
    Check(ok, "write");
}

TestCa Make() {
    // The process id keeps test programs that run side by side out of each other's folders.
    auto dir = std::filesystem::temp_directory_path() / ("brenmark-ca-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    KeyPtr caKey = NewKey();
    CertPtr ca = NewCert(caKey.get(), "Brenmark Test CA", nullptr, nullptr, 1);
    KeyPtr serverKey = NewKey();
    CertPtr server = NewCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);

    TestCa out{(dir / "ca.pem").string(), (dir / "server.pem").string(), (dir / "server.key").string()};
    WritePem(out.CaFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
    WritePem(out.CertFile, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
    WritePem(out.KeyFile, [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    return out;
}

}  // namespace

const TestCa& TestCa::Instance() {
    static const TestCa ca = Make();
    // Statics are destroyed in reverse order, so cleanup runs while ca still holds the path it
    // needs.
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(ca.CaFile).parent_path(), ec);
        }
    } cleanup;
    return ca;
}

}  // namespace brenmark::test
