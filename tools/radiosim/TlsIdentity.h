#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace radiosim {

// A throwaway ECDSA P-256 key with a self-signed certificate, made in memory at
// start so nothing secret is ever committed. P-256 keeps handshakes cheap.
class TlsIdentity {
public:
    static std::shared_ptr<const TlsIdentity> generate(const std::string &commonName = "radiosim");
    ~TlsIdentity();

    X509 *certificate() const { return cert_; }
    EVP_PKEY *key() const { return key_; }
    // "sha256//" and the base64 SHA-256 of the DER SubjectPublicKeyInfo: what a client pins.
    std::string publicKeyPin() const;

    TlsIdentity(const TlsIdentity &) = delete;
    TlsIdentity &operator=(const TlsIdentity &) = delete;

private:
    TlsIdentity(X509 *cert, EVP_PKEY *key) : cert_(cert), key_(key) {}
    X509 *cert_;
    EVP_PKEY *key_;
};

} // namespace radiosim
