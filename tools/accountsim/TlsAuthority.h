#pragma once

#include <expected>
#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace accountsim {

// A throwaway certificate authority and one server certificate it signed, both made in
// memory at start. Unlike a self-signed leaf, this lets a client keep full verification
// on (chain and host name) by trusting only the CA's PEM.
class TlsAuthority {
public:
    // The server certificate names `ipAddress` (SAN IP) and "localhost" (SAN DNS).
    static std::expected<std::unique_ptr<TlsAuthority>, std::string> generate(const std::string &ipAddress);
    ~TlsAuthority();

    X509 *serverCertificate() const { return serverCert_; }
    EVP_PKEY *serverKey() const { return serverKey_; }
    std::string caPem() const;
    std::string serverCertificatePem() const;

    TlsAuthority(const TlsAuthority &) = delete;
    TlsAuthority &operator=(const TlsAuthority &) = delete;

private:
    TlsAuthority() = default;
    X509 *caCert_ = nullptr;
    EVP_PKEY *caKey_ = nullptr;
    X509 *serverCert_ = nullptr;
    EVP_PKEY *serverKey_ = nullptr;
};

} // namespace accountsim
