#include "TlsIdentity.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace radiosim {

std::shared_ptr<const TlsIdentity> TlsIdentity::generate(const std::string &commonName)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (key == nullptr)
        return nullptr;
    X509 *cert = X509_new();
    if (cert == nullptr) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    if (X509_sign(cert, key, EVP_sha256()) == 0) {
        X509_free(cert);
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::shared_ptr<const TlsIdentity>(new TlsIdentity(cert, key));
}

TlsIdentity::~TlsIdentity()
{
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

} // namespace radiosim
