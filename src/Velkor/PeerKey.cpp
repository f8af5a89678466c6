/*
 * Turns the certificate a TLS peer presented on a libcurl easy handle into libcurl's pinned-key
 * text. peerPublicKeyPin takes a counted reference to the peer certificate from the OpenSSL
 * session, and publicKeyPin hashes its DER public key. Any failure yields an empty string.
 */
#include "PeerKey.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace Velkor::Http {

std::string publicKeyPin(X509 *certificate)
{
    if (certificate == nullptr)
        return {};
    const X509_PUBKEY *key = X509_get_X509_PUBKEY(certificate);
    // A null output only measures the encoding; the second call writes it and must give the same
    // length.
    const int length = i2d_X509_PUBKEY(key, nullptr);
    if (length <= 0)
        return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char *out = der.data();
    if (i2d_X509_PUBKEY(key, &out) != length)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        return {};
    // Four base64 bytes per three input bytes, rounded up, plus EVP_EncodeBlock's terminating NUL:
    // a 32-byte digest needs 4*11+1 = 45, and the resize drops the NUL.
    std::string encoded(4 * ((digestLength + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()), digest, static_cast<int>(digestLength));
    encoded.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return encoded.empty() ? std::string() : "sha256//" + encoded;
}

std::string peerPublicKeyPin(void *easyHandle)
{
    curl_tlssessioninfo *info = nullptr;
    if (curl_easy_getinfo(static_cast<CURL *>(easyHandle), CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK ||
        info == nullptr || info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr)
        return {};
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        SSL_get1_peer_certificate(static_cast<SSL *>(info->internals)), &X509_free);
    return publicKeyPin(certificate.get());
}

} // namespace Velkor::Http
