#pragma once

#include <string>

typedef struct x509_st X509;

namespace Velkor::Http {

// libcurl's pinned-key form of a certificate's public key: "sha256//" and the base64
// SHA-256 of its DER SubjectPublicKeyInfo. Empty when the key cannot be encoded.
std::string publicKeyPin(X509 *certificate);

// The pin of the certificate the peer presented on an easy handle whose TLS handshake
// is done (OpenSSL backend). Empty when there is none.
std::string peerPublicKeyPin(void *easyHandle);

} // namespace Velkor::Http
