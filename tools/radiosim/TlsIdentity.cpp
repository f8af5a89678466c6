/*
 * Makes a fresh P-256 key and a self-signed certificate in memory, and derives the pin string a
 * client compares with the served key. generate fills in and signs the certificate, then hands
 * both OpenSSL objects to a TlsIdentity, whose destructor frees them. Any failure frees what was
 * made so far and yields a null pointer.
 */
#include "TlsIdentity.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <vector>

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
    // Version 2 means X.509 v3, because the field counts from zero.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from an hour ago, so a peer whose clock lags a little still accepts
    // it.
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

std::string TlsIdentity::publicKeyPin() const
{
    const int length = i2d_PUBKEY(key_, nullptr);
    if (length <= 0)
        return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char *out = der.data();
    // i2d_PUBKEY moves out past the bytes it wrote, so a copy of the pointer is passed and
    // der.data() keeps the start.
    i2d_PUBKEY(key_, &out);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha256(), nullptr);
    // A 32-byte SHA-256 gives 4*((32+2)/3)=44 base64 characters, plus the NUL that EVP_EncodeBlock
    // writes; the resize keeps only the 44 it reports.
    std::string encoded(4 * ((digestLength + 2) / 3) + 1, '\0');
    encoded.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()), digest, static_cast<int>(digestLength))));
    return "sha256//" + encoded;
}

TlsIdentity::~TlsIdentity()
{
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

} // namespace radiosim
