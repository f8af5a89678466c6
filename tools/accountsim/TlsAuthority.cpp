/*
 * Builds a two-level chain in memory: a self-signed P-256 CA, then a P-256 server certificate
 * naming an IP address and "localhost", signed with the CA key. The TlsAuthority owns all four
 * OpenSSL objects. generate stores each one in the object as soon as it exists, so on any failure
 * the returned error drops the unique_ptr and the destructor frees whatever was made. The PEM
 * getters render the certificate again on each call.
 */
#include "TlsAuthority.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace accountsim {

namespace {

// The issuer in the context is what lets the authority key identifier read the CA's subject key
// identifier. X509_add_ext stores a copy, so the local extension is freed either way.
bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Random serials so a client that cached an earlier run's certificate never sees a clash.
bool setRandomSerial(X509 *cert)
{
    BIGNUM *serial = BN_new();
    if (serial == nullptr)
        return false;
    // 63 random bits keep the serial positive and within eight bytes.
    bool ok = BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)) != nullptr;
    BN_free(serial);
    return ok;
}

X509 *newCertificate(EVP_PKEY *key, const std::string &commonName)
{
    X509 *cert = X509_new();
    if (cert == nullptr)
        return nullptr;
    // Version numbers count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    // Valid from one hour ago, to tolerate clock skew, until 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("accountsim"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    // Subject and key are set, but the issuer and signature are left for the caller.
    if (!setRandomSerial(cert)) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

std::string toPem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return {};
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

} // namespace

std::expected<std::unique_ptr<TlsAuthority>, std::string> TlsAuthority::generate(const std::string &ipAddress)
{
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<TlsAuthority> authority(new TlsAuthority);
    const auto fail = [](const char *what) { return std::unexpected(std::string(what)); };

    authority->caKey_ = EVP_EC_gen("P-256");
    authority->serverKey_ = EVP_EC_gen("P-256");
    if (authority->caKey_ == nullptr || authority->serverKey_ == nullptr)
        return fail("cannot generate P-256 keys");

    // Assigned to the member at once so a later failure still frees it.
    X509 *ca = authority->caCert_ = newCertificate(authority->caKey_, "accountsim test CA");
    if (ca == nullptr)
        return fail("cannot create the CA certificate");
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    // pathlen:0 limits the CA to signing leaf certificates. The subject key identifier must exist
    // before the server certificate asks for keyid:always.
    if (!addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
        !addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(ca, ca, NID_subject_key_identifier, "hash") ||
        X509_sign(ca, authority->caKey_, EVP_sha256()) == 0)
        return fail("cannot sign the CA certificate");

    // The common name is the address; clients check the SAN entries added below.
    X509 *server = authority->serverCert_ = newCertificate(authority->serverKey_, ipAddress);
    if (server == nullptr)
        return fail("cannot create the server certificate");
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    const std::string altNames = "IP:" + ipAddress + ",DNS:localhost";
    if (!addExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(server, ca, NID_key_usage, "critical,digitalSignature") ||
        !addExtension(server, ca, NID_ext_key_usage, "serverAuth") ||
        !addExtension(server, ca, NID_subject_alt_name, altNames.c_str()) ||
        !addExtension(server, ca, NID_authority_key_identifier, "keyid:always"))
        return fail("cannot describe the server certificate (is the address an IPv4 address?)");
    // Signed with the CA key, not the server key, which only goes into the certificate as its
    // public key.
    if (X509_sign(server, authority->caKey_, EVP_sha256()) == 0)
        return fail("cannot sign the server certificate");
    return authority;
}

TlsAuthority::~TlsAuthority()
{
    // The OpenSSL free functions accept null, so a partly built authority is released correctly.
    X509_free(serverCert_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
}

std::string TlsAuthority::caPem() const
{
    return toPem(caCert_);
}

std::string TlsAuthority::serverCertificatePem() const
{
    return toPem(serverCert_);
}

} // namespace accountsim
